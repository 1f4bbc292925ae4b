// SPDX-License-Identifier: GPL-3.0-or-later
// The native store is an INI file here, read from every location QSettings documents for it.
#include "OwnFiles_posix.h"
#include "SettingsStoreFiles.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryFile>
#include <sys/stat.h>

namespace {

// What is wrong with the file at path, or nothing when it is absent or a regular file. Links
// are followed, as Qt does when it reads the file. A file that cannot be reached at all (no
// search right on a directory) makes Qt fail at once, not wait: nothing is wrong there either.
std::optional<QString> notRegular(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0 || S_ISREG(info.st_mode))
        return std::nullopt;
    QString kind = QStringLiteral("is not a regular file");
    if (S_ISDIR(info.st_mode))
        kind = QStringLiteral("is a directory");
    else if (S_ISFIFO(info.st_mode))
        kind = QStringLiteral("is a FIFO");
    else if (S_ISSOCK(info.st_mode))
        kind = QStringLiteral("is a socket");
    else if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode))
        kind = QStringLiteral("is a device");
    return path + u' ' + kind;
}

} // namespace

std::optional<SettingsObstacle> settingsObstacle(const QString& organization,
                                                 const QString& application) {
    // The user's configuration directory first (its application file is the one written, under
    // QLockFile's lock beside it), then every system one; in each the application's file and
    // the organization's, which Qt reads too.
    const QStringList directories =
        QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation);
    QStringList files;
    for (const auto& directory : directories)
        files << directory + u'/' + organization + u'/' + application + QStringLiteral(".conf");
    if (files.isEmpty())
        return std::nullopt;
    const QString storeFile = files.first();
    files.insert(1, storeFile + QStringLiteral(".lock"));
    for (const auto& directory : directories)
        files << directory + u'/' + organization + QStringLiteral(".conf");

    // The folder the store writes in (its file is replaced by a new one made there), the file and
    // its lock: the user's own, no links.
    for (const auto& written :
         {QFileInfo(storeFile).path(), storeFile, storeFile + QStringLiteral(".lock")})
        if (const auto wrong = notOwnPath(QFile::encodeName(written).toStdString()))
            return SettingsObstacle{storeFile, written + u' ' + QString::fromStdString(*wrong)};
    for (const auto& file : files)
        if (auto wrong = notRegular(file))
            return SettingsObstacle{storeFile, *wrong};
    return std::nullopt;
}

std::optional<QString> settingsLockReady(const QString& fileName) {
    // A holder writes for milliseconds: a lock older than a second is left over, and goes. Taken
    // and let go here, so that QSettings finds it free.
    constexpr int STALE_MS = 1000;
    constexpr int WAIT_MS = 1500;
    QLockFile lock(fileName + QStringLiteral(".lock"));
    lock.setStaleLockTime(STALE_MS);
    if (lock.tryLock(WAIT_MS)) {
        lock.unlock();
        return std::nullopt;
    }
    // Other errors (no right to make the file) make Qt fail at once as well, with its own word.
    if (lock.error() != QLockFile::LockFailedError)
        return std::nullopt;
    return QStringLiteral("its lock file %1.lock is held by another program").arg(fileName);
}

QString settingsWriteFailure(const QString& fileName) {
    // Do what the store does when it writes: create a new file beside it and fill it. The
    // system's answer names the cause (no such directory, read-only, no space left).
    QTemporaryFile probe(fileName + QStringLiteral(".XXXXXX"));
    if (!probe.open())
        return probe.errorString();
    const QByteArray block(4096, '\n');
    if (probe.write(block) != block.size() || !probe.flush())
        return probe.errorString();
    return QStringLiteral("the file or its lock cannot be written");
}
