// SPDX-License-Identifier: GPL-3.0-or-later
#include "Autorun.h"
#include "AutorunHeal.h"
#include "Diagnostics.h"
#include "OwnFiles_posix.h"
#include "Resources.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

QString entryPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/autostart/orvane.desktop");
}

// The program the entry starts; none without an entry, empty when it cannot be read.
std::optional<QString> registeredProgram() {
    const QFileInfo info(entryPath());
    if (!info.exists())
        return std::nullopt;
    // Anything but a regular file (a FIFO would block the start) names nothing to compare.
    QFile entry(info.filePath());
    if (!info.isFile() || !entry.open(QIODevice::ReadOnly))
        return QString();
    return autostartProgram(QString::fromUtf8(entry.readAll()));
}

// A program named without a folder is found on PATH, as the launcher finds it.
bool isStartableProgram(const QString& program) {
    return isExecutableFile(program.contains(u'/') ? program
                                                   : QStandardPaths::findExecutable(program));
}

// Whether the entry may be written: not when its folder or the entry itself is a link or another
// user's (the entry is replaced by a file made in its folder, or written where a link points),
// which one line tells, naming the path.
bool entryWritable() {
    const QString path = entryPath();
    for (const QString& written : {QFileInfo(path).path(), path}) {
        if (const auto wrong = notOwnPath(QFile::encodeName(written).toStdString())) {
            printDiagnostic("Not writing the autostart entry: " +
                            QFile::encodeName(written).toStdString() + " " + *wrong);
            return false;
        }
    }
    return true;
}

// Why an executable is not to be started at every log-on: others could put their own program
// in its place, to be run with the user's rights.
QString replaceableExecutableBecause(const QString& exePath) {
    const auto reason =
        replaceableBecause(QFile::encodeName(exePath).toStdString(), PathEnd::OwnedFile);
    return reason ? QFile::decodeName(QByteArray::fromStdString(*reason)) : QString();
}

} // namespace

// The desktop's equivalent of a log-on task: an XDG autostart entry of the user.
int autorunTask(const QString& action) {
    if (action == QLatin1String("add"))
        return !entryWritable() ? 1
                                : addAutostartEntry(executableFilePath(),
                                                    resourcePath(QStringLiteral("orvane.desktop")),
                                                    entryPath(), replaceableExecutableBecause);
    return removeAutostartEntry(entryPath());
}

LogonEntryHost logonEntryHost() {
    return {registeredProgram, isStartableProgram, replaceableExecutableBecause,
            [](const QString& exePath) {
                return !entryWritable() ? 1 : repointAutostartEntry(exePath, entryPath());
            },
            Qt::CaseSensitive};
}
