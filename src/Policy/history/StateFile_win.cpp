// SPDX-License-Identifier: GPL-3.0-or-later
#include "StateFile.h"
#include "WindowsFiles_win.h"

#include <utility>

namespace {

// Goes through UTF-8 because path.string() would convert to the system's code page, which may lack
// some of the path's characters.
std::string pathText(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// Called right after the failed call: the error code is read before anything else can change it.
StateFileError systemError(const std::string& what, const std::filesystem::path& path,
                           bool fileAtFault = true) {
    const DWORD error = GetLastError();
    return StateFileError(what + " " + pathText(path) + " (error " + std::to_string(error) + ")",
                          fileAtFault);
}

// Closed on every way out.
class Handle {
public:
    explicit Handle(HANDLE handle) : _handle(handle) {}
    // The other handle is left invalid, so that only one of the two closes it.
    Handle(Handle&& other) noexcept : _handle(std::exchange(other._handle, INVALID_HANDLE_VALUE)) {}
    Handle& operator=(Handle&&) = delete;
    ~Handle() {
        if (valid())
            CloseHandle(_handle);
    }
    // Tests for INVALID_HANDLE_VALUE and not for null, so a handle from a function that reports
    // failure with null would pass as valid.
    bool valid() const { return _handle != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return _handle; }

private:
    HANDLE _handle;
};

// Throws unless the handle is on what is wanted, itself and no link.
void requireKind(const Handle& handle, const std::filesystem::path& path, FileKind wanted,
                 bool fileAtFault) {
    // No other system call may come between this and systemError below, which reads the last
    // error.
    const std::optional<FileKind> kind = fileKind(handle.get(), path);
    if (!kind)
        throw systemError("Cannot read the attributes of", path, fileAtFault);
    if (*kind == wanted)
        return;
    // A link is named as one whatever was wanted; otherwise the text follows what was wanted. A
    // folder found where a file is wanted gives "is not a file".
    throw StateFileError(pathText(path) + (*kind == FileKind::Link
                                               ? " is a link (junction or symbolic link), which "
                                                 "is never followed"
                                           : wanted == FileKind::Folder ? " is not a folder"
                                                                        : " is not a file"),
                         fileAtFault);
}

// Held without delete sharing while in use: nobody can rename or replace the folder (with a
// junction, say) meanwhile.
Handle openFolder(const std::filesystem::path& folder, bool make) {
    // Windows gives ERROR_ALREADY_EXISTS for a plain file of that name too; requireKind below
    // refuses it.
    if (make && !CreateDirectoryW(folder.c_str(), nullptr) &&
        GetLastError() != ERROR_ALREADY_EXISTS)
        throw systemError("Cannot make the folder", folder, false);
    // Windows opens a folder only with FILE_FLAG_BACKUP_SEMANTICS.
    Handle handle(openNoFollow(folder, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS));
    if (!handle.valid())
        throw systemError("Cannot open the folder", folder, false);
    // Checked on the open handle, so the answer stays true for as long as the caller holds it.
    requireKind(handle, folder, FileKind::Folder, false);
    return handle;
}

// Opened for renaming or deleting, itself (a link is the link).
Handle openToMove(const std::filesystem::path& path) {
    // Windows asks for DELETE access for a rename through a handle as well as for a deletion. The
    // kind is not checked, so a folder or link in the file's place can be moved too.
    return Handle(openNoFollow(path, DELETE | FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS));
}

} // namespace

std::optional<QByteArray> readStateFile(const std::filesystem::path& folder,
                                        const std::string& name, qint64 maxBytes) {
    // Not used again by name, but it must live to the end of the function: the file is opened by
    // its full path, and this handle is what keeps the folder in place meanwhile. The same holds
    // in the two functions below.
    const Handle folderHandle = openFolder(folder, false);
    const std::filesystem::path path = folder / name;
    // Shared with all, so that a reader or scanner holding it is no reason to set it aside.
    const Handle file(openNoFollow(path, GENERIC_READ | FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS));
    if (!file.valid()) {
        // Only a missing file counts as absent. Any other error, such as a denied access, is
        // thrown, so that it is not taken for a first start with no file.
        if (GetLastError() == ERROR_FILE_NOT_FOUND)
            return std::nullopt;
        throw systemError("Cannot open", path);
    }
    // The flags above let a folder be opened too, so it is refused here with a clear message.
    requireKind(file, path, FileKind::File, true);
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file.get(), &size))
        throw systemError("Cannot read the size of", path);
    // Checked before the buffer is allocated; exactly maxBytes still passes.
    if (size.QuadPart > maxBytes)
        throw StateFileError(
            pathText(path) + " is larger than " + std::to_string(maxBytes) + " bytes", true);
    QByteArray bytes(static_cast<qsizetype>(size.QuadPart), Qt::Uninitialized);
    qsizetype done = 0;
    while (done < bytes.size()) {
        DWORD got = 0;
        if (!ReadFile(file.get(), bytes.data() + done, static_cast<DWORD>(bytes.size() - done),
                      &got, nullptr))
            throw systemError("Cannot read", path);
        // ReadFile succeeds with 0 bytes at the end of the file, which comes early if the file was
        // shortened after its size was read.
        if (got == 0)
            break;
        done += got;
    }
    // Drops the unfilled rest of the buffer, which was never initialized.
    bytes.truncate(done);
    return bytes;
}

void replaceStateFile(const std::filesystem::path& folder, const std::string& name,
                      const QByteArray& bytes) {
    const Handle folderHandle = openFolder(folder, true);
    const std::filesystem::path newPath = folder / (name + ".new");
    // A new file left by a write that died goes first: the new one is made, never opened.
    if (const Handle left = openToMove(newPath); left.valid() && !deleteThroughHandle(left.get()))
        throw systemError("Cannot delete", newPath);
    // CREATE_NEW fails if the name exists again. The share mode 0 keeps others from opening the
    // file until it is closed, and DELETE access is needed for the rename and for the deletions on
    // failure.
    const Handle file(
        openNoFollow(newPath, GENERIC_WRITE | DELETE, 0, CREATE_NEW, FILE_ATTRIBUTE_NORMAL));
    if (!file.valid())
        throw systemError("Cannot make", newPath);
    qsizetype done = 0;
    while (done < bytes.size()) {
        DWORD written = 0;
        // A write that succeeds with 0 bytes counts as failed too, or the loop would never end.
        if (!WriteFile(file.get(), bytes.constData() + done,
                       static_cast<DWORD>(bytes.size() - done), &written, nullptr) ||
            written == 0) {
            // Built before the deletion, which may change the last error.
            const StateFileError error = systemError("Cannot write", newPath);
            deleteThroughHandle(file.get());
            throw error;
        }
        done += written;
    }
    // The order matters: the rename is tried only once the flush has succeeded, so the old file is
    // not replaced by bytes that may not be on the disk. The handle stays open, as the rename goes
    // through it.
    if (!FlushFileBuffers(file.get()) || !renameThroughHandle(file.get(), folder / name)) {
        const StateFileError error = systemError("Cannot write", newPath);
        deleteThroughHandle(file.get());
        throw error;
    }
}

void setStateFileAside(const std::filesystem::path& folder, const std::string& name,
                       const std::string& asideName) {
    const Handle folderHandle = openFolder(folder, false);
    const std::filesystem::path path = folder / name;
    // Opens whatever has the name, a link as itself. A missing file is an error here.
    const Handle file = openToMove(path);
    if (!file.valid())
        throw systemError("Cannot open for renaming", path);
    // The rename acts on what was opened, even if the name now belongs to something else.
    if (!renameThroughHandle(file.get(), folder / asideName))
        throw systemError("Cannot rename " + pathText(path) + " to", folder / asideName);
}
