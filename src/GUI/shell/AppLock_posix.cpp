// SPDX-License-Identifier: GPL-3.0-or-later
#include "AppLock.h"
#include "Resources.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <pwd.h>
#include <stdexcept>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Why path is not a folder of this user's alone, or nothing when it is; it is made with mode 0700
// when missing. Made first and examined after, so that nothing made in between goes unseen.
std::optional<std::string> privateFolderProblem(const QString& path) {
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
    if (status.st_uid != ::geteuid())
        return "belongs to another user (uid " + std::to_string(status.st_uid) + ")";
    if ((status.st_mode & 07777) != 0700)
        return "is open to others (mode " +
               QByteArray::number(status.st_mode & 07777, 8).toStdString() + ", not 700)";
    return std::nullopt;
}

// Where the runtime directory lies without $XDG_RUNTIME_DIR, as the toolkit puts it.
QString fallbackRuntimeDirectory() {
    const uid_t uid = ::geteuid();
    const passwd* user = ::getpwuid(uid);
    return QDir::tempPath() + QStringLiteral("/runtime-") +
           (user ? QFile::decodeName(user->pw_name) : QString::number(uid));
}

} // namespace

PathStyle nativePathStyle() {
    return PathStyle::Posix;
}

QString lockDirectory() {
    // A relative $XDG_RUNTIME_DIR would name a folder under the current directory: ignored.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (QDir::isAbsolutePath(runtime) && !privateFolderProblem(runtime))
        return runtime;
    const QString fallback = fallbackRuntimeDirectory();
    if (const std::optional<std::string> problem = privateFolderProblem(fallback))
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
    const int fd = ::open(file.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int error = errno;
        if (error == ELOOP)
            throw std::runtime_error("The lock file " + file.toStdString() +
                                     " is a symbolic link, which is never followed");
        throw std::runtime_error("Cannot open the lock file " + file.toStdString() + ": " +
                                 std::strerror(error));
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
