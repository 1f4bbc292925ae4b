// SPDX-License-Identifier: GPL-3.0-or-later
#include "Resources.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QPixmap>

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

QIcon programIcon() {
    // Kept for the whole process, never destroyed: a pixmap must not outlive the application
    // object's end. Not the application-wide window icon either: every window the toolkit makes
    // (the tray icon's, each menu and tool-tip) would convert it for the window system.
    static const QIcon* const icon = [] {
        // Read as PNG and nothing else: a format guessed from the name or the content would load
        // every image plugin at the start.
        QImageReader reader(resourcePath(GUI_ICON), "png");
        reader.setAutoDetectImageFormat(false);
        const QImage image = reader.read();
        return new QIcon(image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image)));
    }();
    return *icon;
}
