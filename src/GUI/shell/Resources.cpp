// SPDX-License-Identifier: GPL-3.0-or-later
#include "Resources.h"

#include <QDir>
#include <QFileInfo>

#ifndef ORVANE_DATA_DIR_FROM_BIN
#define ORVANE_DATA_DIR_FROM_BIN "."
#endif

QString resourceDirectoryFor(const QString& executableDir, const QString& dataDirFromBin) {
    const QString installed = QDir::cleanPath(executableDir + u'/' + dataDirFromBin);
    return QDir::toNativeSeparators(QFileInfo(installed).isDir() ? installed : executableDir);
}

QString resourcePath(const QString& relativePath) {
    // The executable does not move while it runs.
    static const QString directory = resourceDirectoryFor(
        QFileInfo(executableFilePath()).absolutePath(), QStringLiteral(ORVANE_DATA_DIR_FROM_BIN));
    return directory + QDir::separator() + relativePath;
}
