// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Running something as another user (nobody) from a suite run as root. That user may be unable
// to enter the build tree (a checkout under /root) or the temporary folder (a private TMPDIR):
// what it runs and where it works then lie in a folder that every user may enter.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <sys/stat.h>

inline constexpr unsigned ANOTHER_USER_ID = 65534;

// The command that runs what follows it as that user.
inline const QStringList AS_ANOTHER_USER{"setpriv", "--reuid=65534", "--regid=65534",
                                         "--clear-groups"};

// The first folder on the way to path, path itself included, that other users may not search;
// empty when they may search every one.
inline QString closedToOthers(const QString& path) {
    for (QString folder = QFileInfo(path).absoluteFilePath();; folder = QFileInfo(folder).path()) {
        struct stat info {};
        if (::stat(QFile::encodeName(folder).constData(), &info) == 0 && S_ISDIR(info.st_mode) &&
            (info.st_mode & S_IXOTH) == 0)
            return folder;
        if (folder == QLatin1String("/"))
            return {};
    }
}

// A temporary folder (mode 755) in the first of the temporary folder and /tmp that every user
// may enter; invalid, with the reason, when neither is.
class SharedTemporaryDir {
public:
    SharedTemporaryDir() {
        for (const QString& base : {QDir::tempPath(), QStringLiteral("/tmp")}) {
            if (const QString closed = closedToOthers(base); !closed.isEmpty()) {
                _error += (_error.isEmpty() ? "" : "; ") + closed + " is closed to other users";
                continue;
            }
            _dir = std::make_unique<QTemporaryDir>(base + "/orvane-shared-XXXXXX");
            if (_dir->isValid() && QFile::setPermissions(_dir->path(), PERMISSIONS))
                return;
            _error += (_error.isEmpty() ? "" : "; ") + _dir->errorString();
            _dir.reset();
        }
    }
    bool isValid() const { return _dir != nullptr; }
    // Why there is none, for a QSKIP.
    QByteArray error() const { return ("no folder another user may enter: " + _error).toUtf8(); }
    QString path() const { return _dir ? _dir->path() : QString(); }
    QString filePath(const QString& name) const { return path() + u'/' + name; }

    // A copy of the program at path, with the files and folders of these names that lie
    // beside it (its resources), in a folder of its own here; its path, or empty when it could
    // not be made.
    QString copyProgram(const QString& program, const QStringList& besideIt = {}) const {
        const QFileInfo info(program);
        const QString folder = filePath(info.fileName() + ".d");
        if (!QDir().mkdir(folder) || !QFile::setPermissions(folder, PERMISSIONS))
            return {};
        for (const QString& name : QStringList{info.fileName()} + besideIt)
            if (QFileInfo::exists(info.dir().filePath(name)) &&
                !copyTree(info.dir().filePath(name), folder + u'/' + name))
                return {};
        return folder + u'/' + info.fileName();
    }

private:
    static constexpr QFile::Permissions PERMISSIONS =
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
        QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;

    // Copies keep their permissions; folders are made readable by everyone.
    static bool copyTree(const QString& from, const QString& to) {
        if (!QFileInfo(from).isDir())
            return QFile::copy(from, to);
        if (!QDir().mkdir(to) || !QFile::setPermissions(to, PERMISSIONS))
            return false;
        for (const QString& name : QDir(from).entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
            if (!copyTree(from + u'/' + name, to + u'/' + name))
                return false;
        return true;
    }

    std::unique_ptr<QTemporaryDir> _dir;
    QString _error;
};
