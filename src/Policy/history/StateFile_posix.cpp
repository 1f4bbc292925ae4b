// SPDX-License-Identifier: GPL-3.0-or-later
#include "OwnFiles_posix.h"
#include "StateFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// Takes the error as a number because later calls, such as those that build the message, may
// change errno.
StateFileError systemError(const std::string& what, const std::filesystem::path& path, int error,
                           bool fileAtFault = true) {
    return StateFileError(what + " " + path.string() + ": " + std::strerror(error), fileAtFault);
}

// Closed on every way out.
class Descriptor {
public:
    explicit Descriptor(int descriptor) : _descriptor(descriptor) {}
    // A negative number stands for a failed open as well as for a descriptor moved away or closed
    // by close(), so no descriptor is closed twice.
    ~Descriptor() {
        if (_descriptor >= 0)
            ::close(_descriptor);
    }
    Descriptor(Descriptor&& other) noexcept : _descriptor(std::exchange(other._descriptor, -1)) {}
    // Assigning would have to close the descriptor already held. Construction by move is enough to
    // return one from openFolder, and the class cannot be copied.
    Descriptor& operator=(Descriptor&&) = delete;
    int get() const { return _descriptor; }
    // Closes now, to learn whether the last writes reached the file.
    int close() { return ::close(std::exchange(_descriptor, -1)); }

private:
    int _descriptor;
};

// The folder, opened as itself (never through a link) and the user's own.
Descriptor openFolder(const std::filesystem::path& folder, bool make) {
    // An existing name is no failure here: openOwnFolder below deals with what is there. The mode
    // 0700, for the owner alone, applies only to a folder made by this call.
    if (make && ::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        throw systemError("Cannot make the folder", folder, errno, false);
    // Any runtime_error of openOwnFolder becomes a StateFileError with fileAtFault false, so that
    // callers can tell a bad folder from a bad file.
    try {
        return Descriptor(openOwnFolder(folder, "folder"));
    } catch (const std::runtime_error& error) {
        throw StateFileError(error.what(), false);
    }
}

// One write may take only part of the bytes. If the first of 10 bytes' writes takes 6, done is 6
// and the next call offers the last 4.
void writeAll(int descriptor, const QByteArray& bytes, const std::filesystem::path& path) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(descriptor, bytes.constData() + done,
                                        static_cast<std::size_t>(bytes.size() - done));
        // A signal came before anything was written, so the same part is offered again.
        if (written < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes sets no errno and would loop for ever if repeated, so it is reported
        // as a full disk.
        if (written <= 0)
            throw systemError("Cannot write", path, written < 0 ? errno : ENOSPC);
        done += written;
    }
}

} // namespace

std::optional<QByteArray> readStateFile(const std::filesystem::path& folder,
                                        const std::string& name, qint64 maxBytes) {
    const Descriptor folderHandle = openFolder(folder, false);
    const std::filesystem::path path = folder / name;
    // Non-blocking, so that a FIFO in its place cannot stall the program until it is refused.
    Descriptor file(
        ::openat(folderHandle.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (file.get() < 0) {
        // Kept at once, as the tests and the message below need the code of openat itself.
        const int error = errno;
        if (error == ENOENT)
            return std::nullopt;
        // With O_NOFOLLOW, openat fails with ELOOP when the name is a symbolic link.
        if (error == ELOOP)
            throw StateFileError(path.string() + " is a symbolic link, which is never followed",
                                 true);
        throw systemError("Cannot open", path, error);
    }
    struct stat status {};
    // Asks the open descriptor and not the path, so that the checks below are about the very file
    // that is then read, even if the name is given to another meanwhile.
    if (::fstat(file.get(), &status) != 0)
        throw systemError("Cannot read the attributes of", path, errno);
    if (!S_ISREG(status.st_mode))
        throw StateFileError(path.string() + " is not a regular file", true);
    if (const auto wrong = notOwnAttributes(status))
        throw StateFileError(path.string() + " " + *wrong, true);
    // Checked before the buffer is allocated. A file of exactly maxBytes is accepted.
    if (status.st_size > maxBytes)
        throw StateFileError(
            path.string() + " is larger than " + std::to_string(maxBytes) + " bytes", true);
    QByteArray bytes(static_cast<qsizetype>(status.st_size), Qt::Uninitialized);
    qsizetype done = 0;
    // Up to the size seen: a file that grows meanwhile is read as it was.
    while (done < bytes.size()) {
        const ssize_t got =
            ::read(file.get(), bytes.data() + done, static_cast<std::size_t>(bytes.size() - done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw systemError("Cannot read", path, errno);
        // The file ended before the size seen, because it was shortened meanwhile.
        if (got == 0)
            break;
        done += got;
    }
    // Cuts off the part of the buffer that was never filled: if 100 bytes were seen but only 60
    // could be read, 60 are returned.
    bytes.truncate(done);
    return bytes;
}

void replaceStateFile(const std::filesystem::path& folder, const std::string& name,
                      const QByteArray& bytes) {
    const Descriptor folderHandle = openFolder(folder, true);
    const std::string newName = name + ".new";
    const std::filesystem::path newPath = folder / newName;
    // A new file left by a write that died goes first: the new one is made, never opened.
    if (::unlinkat(folderHandle.get(), newName.c_str(), 0) != 0 && errno != ENOENT)
        throw systemError("Cannot delete", newPath, errno);
    // O_EXCL makes this fail if the name has come back since the unlink. The mode 0600 keeps the
    // file to its owner from the start.
    Descriptor file(::openat(folderHandle.get(), newName.c_str(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (file.get() < 0)
        throw systemError("Cannot make", newPath, errno);
    try {
        writeAll(file.get(), bytes, newPath);
        if (::fsync(file.get()) != 0)
            throw systemError("Cannot write", newPath, errno);
        // Closed before the rename, since close can still report a failed write. The descriptor is
        // given up even on failure, so the destructor does not close it again.
        if (file.close() != 0)
            throw systemError("Cannot write", newPath, errno);
        // Both names are looked up in the folder held open, and the old file is replaced in one
        // step: a reader finds either the old bytes or the new.
        if (::renameat(folderHandle.get(), newName.c_str(), folderHandle.get(), name.c_str()) != 0)
            throw systemError("Cannot rename " + newPath.string() + " to", folder / name, errno);
        // The rename itself reaches the disk with the folder.
        ::fsync(folderHandle.get());
    } catch (...) {
        ::unlinkat(folderHandle.get(), newName.c_str(), 0);
        // The first error is the one passed on; a failure to delete the new file does not hide it.
        throw;
    }
}

// A missing file is an error here, unlike in readStateFile.
void setStateFileAside(const std::filesystem::path& folder, const std::string& name,
                       const std::string& asideName) {
    const Descriptor folderHandle = openFolder(folder, false);
    // Within the folder held open: a rename neither follows nor writes through a link.
    if (::renameat(folderHandle.get(), name.c_str(), folderHandle.get(), asideName.c_str()) != 0)
        throw systemError("Cannot rename " + (folder / name).string() + " to", folder / asideName,
                          errno);
}
