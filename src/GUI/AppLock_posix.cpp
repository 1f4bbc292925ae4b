/*
 * Implements the lock with flock: the open descriptor in _handle is the lock, and closing it gives
 * the lock up.
 */
#include "AppLock.h"
#include "Resources.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <sys/file.h>
#include <unistd.h>

PathStyle nativePathStyle() {
    return PathStyle::Posix;
}

QString lockDirectory() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // An unset, empty or relative variable falls back to the temporary directory.
    return QDir::isAbsolutePath(runtime) ? runtime : QDir::tempPath();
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
    // Close-on-exec matters because a flock lock lasts while any copy of the descriptor is open,
    // so a started program that inherited it could keep the lock after this process ends.
    const int fd = ::open(file.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        throw std::runtime_error("Cannot open the lock file " + file.toStdString() + ": " +
                                 std::strerror(errno));
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved first, since close may change errno.
        const int error = errno;
        ::close(fd);
        throw std::runtime_error("Cannot lock " + file.toStdString() + ": " + std::strerror(error));
    }
    _handle = fd;
}

AppLock::~AppLock() {
    ::close(static_cast<int>(_handle));
}
