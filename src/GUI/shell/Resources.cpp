// SPDX-License-Identifier: GPL-3.0-or-later
#include "Resources.h"

#include <QDir>
#include <QFileInfo>
#include <QIconEngine>
#include <QImageReader>
#include <QPainter>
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

namespace {

// Read as PNG and nothing else: a format guessed from the name or the content would load every
// image plugin.
void openIconFile(QImageReader& reader) {
    reader.setFileName(resourcePath(GUI_ICON));
    reader.setFormat("png");
    reader.setAutoDetectImageFormat(false);
}

// The icon file's image, decoded whenever a window system asks for it and kept nowhere: it takes
// its own copy of the pixels (on X11 the window's icon property), and the 256 px image kept
// for that would be a quarter of a megabyte held for the whole run.
class ProgramIconEngine final : public QIconEngine {
public:
    explicit ProgramIconEngine(QSize size) : _size(size) {}

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        QImageReader reader;
        openIconFile(reader);
        const QSize shown = actualSize(size, mode, state);
        if (shown != _size)
            reader.setScaledSize(shown);
        return QPixmap::fromImage(reader.read());
    }
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
               QIcon::State state) override {
        painter->drawPixmap(rect, pixmap(rect.size(), mode, state));
    }
    // The file's size, or smaller to fit.
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
        return _size.width() <= size.width() && _size.height() <= size.height()
                   ? _size
                   : _size.scaled(size, Qt::KeepAspectRatio);
    }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override { return {_size}; }
    bool isNull() override { return false; }
    QIconEngine* clone() const override { return new ProgramIconEngine(_size); }

private:
    QSize _size;
};

} // namespace

QIcon programIcon() {
    // Its size, from the file's header, once.
    static const QSize size = [] {
        QImageReader reader;
        openIconFile(reader);
        return reader.size();
    }();
    if (!size.isValid())
        return {};
    return QIcon(new ProgramIconEngine(size));
}
