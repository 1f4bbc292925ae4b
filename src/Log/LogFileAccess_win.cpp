// SPDX-License-Identifier: GPL-3.0-or-later
#include "LogFileAccess.h"
#include "WindowsFiles_win.h"

#include <optional>
#include <stdexcept>

namespace {

// Called right after the failed call: the error code is read before anything else can change it.
std::runtime_error systemError(const std::string& what, const std::filesystem::path& path) {
    const DWORD error = GetLastError();
    return std::runtime_error(what + " " + pathText(path) + " (error " + std::to_string(error) +
                              ")");
}

// Throws, closing the handle, unless it is the kind wanted and no link.
void refuseLinkOrKind(HANDLE handle, const std::filesystem::path& path, bool folder,
                      const std::string& what) {
    const std::optional<FileKind> kind = fileKind(handle, path);
    if (!kind) {
        const std::runtime_error error = systemError("Cannot read the attributes of", path);
        CloseHandle(handle);
        throw error;
    }
    if (*kind == (folder ? FileKind::Folder : FileKind::File))
        return;
    CloseHandle(handle);
    throw std::runtime_error(
        what + " " + pathText(path) +
        (*kind == FileKind::Link ? " is a link (junction or symbolic link), which is never followed"
         : folder                ? " is not a folder"
                                 : " is not a file"));
}

} // namespace

std::filesystem::path logFolder() {
    return localAppDataFolder() / L"orvane.app";
}

void failWritesPastTheSizeLimit() {}

std::string pathText(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

LogFileAccess::LogFileAccess(const std::filesystem::path& folder, std::string fileName,
                             std::string kind)
    : _folder(folder), _fileName(std::move(fileName)), _kind(std::move(kind)), _folderHandle(0),
      _fileHandle(0) {
    if (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
        throw systemError("Cannot make the log folder", folder);
    // Held without delete sharing while the log is open: nobody can rename or replace the folder
    // (with a junction, say) under the program.
    const HANDLE handle =
        openNoFollow(folder, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                     FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    if (handle == INVALID_HANDLE_VALUE)
        throw systemError("Cannot open the log folder", folder);
    refuseLinkOrKind(handle, folder, true, "The log folder");
    _folderHandle = reinterpret_cast<std::intptr_t>(handle);
    try {
        openFile();
    } catch (...) {
        CloseHandle(handle);
        throw;
    }
}

LogFileAccess::~LogFileAccess() {
    if (_fileHandle)
        CloseHandle(reinterpret_cast<HANDLE>(_fileHandle));
    CloseHandle(reinterpret_cast<HANDLE>(_folderHandle));
}

void LogFileAccess::openFile() {
    const std::filesystem::path path = _folder / _fileName;
    // Appending only, each write at the end as a whole. Shared with everything: readers, and
    // other instances (a second start, refused by the lock only after its first line, or a copy
    // of the program at another path), which append and rotate in turn. Without DELETE access,
    // which would refuse every reader that does not share deletion.
    const HANDLE handle = openNoFollow(path, FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL);
    if (handle == INVALID_HANDLE_VALUE)
        throw systemError("Cannot open the " + _kind, path);
    refuseLinkOrKind(handle, path, false, "The " + _kind);
    LARGE_INTEGER size;
    if (!GetFileSizeEx(handle, &size)) {
        const std::runtime_error error = systemError("Cannot read the size of", path);
        CloseHandle(handle);
        throw error;
    }
    _fileHandle = reinterpret_cast<std::intptr_t>(handle);
    _openedSize = static_cast<std::uint64_t>(size.QuadPart);
}

void LogFileAccess::append(std::string_view bytes) {
    while (!bytes.empty()) {
        DWORD written = 0;
        if (!WriteFile(reinterpret_cast<HANDLE>(_fileHandle), bytes.data(),
                       static_cast<DWORD>(bytes.size()), &written, nullptr) ||
            written == 0)
            throw systemError("Cannot write the " + _kind, _folder / _fileName);
        bytes.remove_prefix(written);
    }
}

void LogFileAccess::rotate(const std::string& previousName) {
    const std::filesystem::path path = _folder / _fileName;
    CloseHandle(reinterpret_cast<HANDLE>(_fileHandle));
    _fileHandle = 0;
    // The file is renamed through a handle on it, itself checked: a link planted under either
    // name is neither followed nor written through (one under the new name is replaced).
    const HANDLE file =
        openNoFollow(path, DELETE | FILE_READ_ATTRIBUTES,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING, 0);
    if (file == INVALID_HANDLE_VALUE) {
        // A reader that does not share deletion has it open: the next line tries again.
        if (GetLastError() == ERROR_SHARING_VIOLATION)
            return openFile();
        throw systemError("Cannot open the " + _kind + " for renaming", path);
    }
    refuseLinkOrKind(file, path, false, "The " + _kind);
    if (!renameThroughHandle(file, _folder / previousName)) {
        const std::runtime_error error = systemError("Cannot rename the " + _kind, path);
        CloseHandle(file);
        throw error;
    }
    CloseHandle(file);
    openFile();
}

bool LogFileAccess::stillNamed() const {
    const HANDLE named =
        openNoFollow(_folder / _fileName, FILE_READ_ATTRIBUTES,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING, 0);
    // Gone, or deleted and waiting for its last handle to close.
    if (named == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION namedInfo, openInfo;
    const bool same =
        GetFileInformationByHandle(named, &namedInfo) &&
        GetFileInformationByHandle(reinterpret_cast<HANDLE>(_fileHandle), &openInfo) &&
        namedInfo.dwVolumeSerialNumber == openInfo.dwVolumeSerialNumber &&
        namedInfo.nFileIndexHigh == openInfo.nFileIndexHigh &&
        namedInfo.nFileIndexLow == openInfo.nFileIndexLow;
    CloseHandle(named);
    return same;
}

void LogFileAccess::reopen() {
    CloseHandle(reinterpret_cast<HANDLE>(_fileHandle));
    _fileHandle = 0;
    openFile();
}

void LogFileAccess::remove() {
    const std::filesystem::path path = _folder / _fileName;
    // Through a handle of its own, as the rotation renames it: a link is deleted, not followed.
    const HANDLE file =
        openNoFollow(path, DELETE | FILE_READ_ATTRIBUTES,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING, 0);
    if (file == INVALID_HANDLE_VALUE)
        throw systemError("Cannot open the " + _kind + " for deleting", path);
    if (!deleteThroughHandle(file)) {
        const std::runtime_error error = systemError("Cannot delete the " + _kind, path);
        CloseHandle(file);
        throw error;
    }
    CloseHandle(file);
}
