// SPDX-License-Identifier: GPL-3.0-or-later
#include "AppLock.h"
#include "LogFileAccess.h"
#include "OwnFiles_posix.h"
#include "Resources.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// How private a folder for the lock must be: the runtime directory as the XDG base directory
// rules have it (mode 0700), or a folder in the user's home that nobody else may write to.
enum class Privacy { RuntimeDirectory, HomeFolder };

// Why path is not a folder of this user's alone, or nothing when it is; it is made with mode 0700
// when missing. Made first and examined after, so that nothing made in between goes unseen.
std::optional<std::string> privateFolderProblem(const QString& path, Privacy privacy) {
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) == 0)
        return std::nullopt;
    if (errno != EEXIST)
        return std::string("cannot be made: ") + std::strerror(errno);
    struct stat status;
    if (::lstat(native.constData(), &status) != 0)
        return std::string("cannot be read: ") + std::strerror(errno);
    if (S_ISLNK(status.st_mode))
        return "is a symbolic link";
    if (!S_ISDIR(status.st_mode))
        return "is not a folder";
    if (auto wrong = notOwnAttributes(status))
        return wrong;
    const mode_t mode = status.st_mode & 07777;
    const std::string modeText = QByteArray::number(mode, 8).toStdString();
    if (privacy == Privacy::RuntimeDirectory && mode != 0700)
        return "is open to others (mode " + modeText + ", not 700)";
    if (privacy == Privacy::HomeFolder && (mode & 022) != 0)
        return "is open to others (mode " + modeText + ": others may write to it)";
    return std::nullopt;
}

// The program's state folder, where its log lies too, with its missing parents made private.
// Never a name in a shared folder such as the temporary directory, which another user could
// take first.
QString stateFolder() {
    const std::filesystem::path folder = logFolder();
    std::filesystem::path partial;
    for (const auto& part : folder.parent_path()) {
        partial /= part;
        ::mkdir(partial.c_str(), 0700); // what fails here is told by the check of the folder
    }
    return QFile::decodeName(folder.c_str());
}

} // namespace

PathStyle nativePathStyle() {
    return PathStyle::Posix;
}

QString lockDirectory() {
    // A relative $XDG_RUNTIME_DIR would name a folder under the current directory: ignored.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (QDir::isAbsolutePath(runtime) && !privateFolderProblem(runtime, Privacy::RuntimeDirectory))
        return runtime;
    const QString fallback = stateFolder();
    if (const auto problem = privateFolderProblem(fallback, Privacy::HomeFolder))
        throw std::runtime_error("No private folder for the lock file: XDG_RUNTIME_DIR is unset "
                                 "or unusable, and " +
                                 fallback.toStdString() + " " + *problem);
    return fallback;
}

QString startedExecutablePath(const char* argv0) {
    const QString started = QFile::decodeName(argv0 ? argv0 : "");
    if (started.contains(u'/'))
        return started;
    const QString running = executableFilePath();
    return running.isEmpty() ? started : running;
}

AppLock::AppLock(const QString& path) {
    const QByteArray file = QFile::encodeName(path);
    // Non-blocking, so that a FIFO or a device in its place cannot stall the start.
    const int fd =
        ::open(file.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int error = errno;
        if (error == ELOOP)
            throw std::runtime_error("The lock file " + file.toStdString() +
                                     " is a symbolic link, which is never followed");
        throw std::runtime_error("Cannot open the lock file " + file.toStdString() + ": " +
                                 std::strerror(error));
    }
    struct stat status;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        throw std::runtime_error("The lock file " + file.toStdString() +
                                 " is not a regular file, which is never used");
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK)
            throw LockHeldElsewhere("Another process holds the lock file " + file.toStdString());
        throw std::runtime_error("Cannot lock " + file.toStdString() + ": " + std::strerror(error));
    }
    _handle = fd;
}

AppLock::~AppLock() {
    ::close(static_cast<int>(_handle));
}
