// SPDX-License-Identifier: GPL-3.0-or-later
#include "LogFileAccess.h"
#include "OwnFiles_posix.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Finds and makes the log's folder, keeps it open, and opens, renames and deletes the file
// relative to that descriptor, so a later change of the path does not lead elsewhere. The
// constructor, rotate and reopen share openFile, so each newly opened file passes the same checks.
// Problems are thrown as std::runtime_error, with the path in the text.
std::runtime_error systemError(const std::string& what, const std::filesystem::path& path,
                               int error) {
    return std::runtime_error(what + " " + pathText(path) + ": " + std::strerror(error));
}

// Missing folders are made private to the user, as the state folder should be.
void makeFolders(const std::filesystem::path& folder) {
    std::filesystem::path partial;
    for (const std::filesystem::path& part : folder) {
        // For /home/a/state the calls are for /, /home, /home/a and /home/a/state. Those already
        // there give EEXIST and keep their permissions.
        partial /= part;
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST)
            throw systemError("Cannot make the log folder", partial, errno);
    }
}

// An absolute path from the environment, unless the process is set-id: then the variable is its
// caller's, and secure_getenv gives nothing.
std::filesystem::path absoluteVariable(const char* name) {
    const char* value = ::secure_getenv(name);
    const std::filesystem::path path(value ? value : "");
    // A relative value counts as unset: callers test for the empty path.
    return path.is_absolute() ? path : std::filesystem::path();
}

std::filesystem::path homeFolder() {
    const std::filesystem::path home = absoluteVariable("HOME");
    if (!home.empty())
        return home;
    const passwd* user = ::getpwuid(::geteuid());
    if (!user || !user->pw_dir || user->pw_dir[0] != '/')
        throw std::runtime_error("No home folder for the log: HOME is unset and the user has none");
    return user->pw_dir;
}

} // namespace

// With XDG_STATE_HOME at /s this is /s/orvane; without it and with HOME at /home/a,
// /home/a/.local/state/orvane. homeFolder, which may throw, is asked only in the second case.
std::filesystem::path logFolder() {
    const std::filesystem::path state = absoluteVariable("XDG_STATE_HOME");
    return (state.empty() ? homeFolder() / ".local" / "state" : state) / "orvane";
}

std::string pathText(const std::filesystem::path& path) {
    return path.string();
}

void failWritesPastTheSizeLimit() {
    // Ignored, SIGXFSZ leaves the write to fail with EFBIG.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGXFSZ, &ignore, nullptr);
}

LogFileAccess::LogFileAccess(const std::filesystem::path& folder, std::string fileName,
                             std::string kind)
    : _folder(folder), _fileName(std::move(fileName)), _kind(std::move(kind)), _folderHandle(-1),
      _fileHandle(-1) {
    makeFolders(folder);
    const int handle = openOwnFolder(folder, "log folder");
    _folderHandle = handle;
    // The destructor does not run when the constructor throws, so the folder has to be closed
    // here.
    try {
        openFile();
    } catch (...) {
        ::close(handle);
        throw;
    }
}

LogFileAccess::~LogFileAccess() {
    ::close(static_cast<int>(_fileHandle));
    ::close(static_cast<int>(_folderHandle));
}

void LogFileAccess::openFile() {
    const std::filesystem::path path = _folder / _fileName;
    // Non-blocking, so that a FIFO in its place cannot stall the program until it is refused.
    const int handle =
        ::openat(static_cast<int>(_folderHandle), _fileName.c_str(),
                 O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (handle < 0) {
        // Kept at once, since building the message may change errno.
        const int error = errno;
        if (error == ELOOP)
            throw std::runtime_error("The " + _kind + " " + pathText(path) +
                                     " is a symbolic link, which is never followed");
        throw systemError("Cannot open the " + _kind, path, error);
    }
    // Asked of the open descriptor and not of the path, so that the file checked is the file
    // written.
    struct stat status;
    if (::fstat(handle, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(handle);
        throw std::runtime_error("The " + _kind + " " + pathText(path) + " is not a regular file");
    }
    if (const auto wrong = notOwnAttributes(status)) {
        ::close(handle);
        throw std::runtime_error("The " + _kind + " " + pathText(path) + " " + *wrong);
    }
    // Stored only after the checks: a refused file is closed and leaves both members as they were.
    _fileHandle = handle;
    _openedSize = static_cast<std::uint64_t>(status.st_size);
}

void LogFileAccess::append(std::string_view bytes) {
    while (!bytes.empty()) {
        // A write may take only part of the bytes. The rest goes in another turn, and O_APPEND
        // puts that at the file's end too.
        const ssize_t written = ::write(static_cast<int>(_fileHandle), bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        // A result of 0 sets no errno and could repeat for ever, so it is reported as a full disk.
        if (written <= 0)
            throw systemError("Cannot write the " + _kind, _folder / _fileName,
                              written < 0 ? errno : ENOSPC);
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

void LogFileAccess::rotate(const std::string& previousName) {
    // Within the folder held open: a rename neither follows nor writes through a link.
    const int folder = static_cast<int>(_folderHandle);
    // The descriptor follows the file to its new name until reopen closes it. If the rename fails,
    // the file stays open under the old name.
    if (::renameat(folder, _fileName.c_str(), folder, previousName.c_str()) != 0)
        throw systemError("Cannot rename the " + _kind, _folder / _fileName, errno);
    reopen();
}

bool LogFileAccess::stillNamed() const {
    struct stat named, open;
    // A link now under the name is compared as itself, not as its target, so it counts as another
    // file.
    if (::fstatat(static_cast<int>(_folderHandle), _fileName.c_str(), &named,
                  AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    // Device and inode together identify a file, and the inode cannot be reused while the
    // descriptor holds it.
    return ::fstat(static_cast<int>(_fileHandle), &open) == 0 && named.st_dev == open.st_dev &&
           named.st_ino == open.st_ino;
}

void LogFileAccess::reopen() {
    ::close(static_cast<int>(_fileHandle));
    // If openFile throws, the destructor must not close the old number again, which may belong to
    // another file by then.
    _fileHandle = -1;
    openFile();
}

void LogFileAccess::remove() {
    // Removes only the name: the descriptor stays open and is closed by the destructor.
    if (::unlinkat(static_cast<int>(_folderHandle), _fileName.c_str(), 0) != 0)
        throw systemError("Cannot delete the " + _kind, _folder / _fileName, errno);
}
