// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "QGaugeTrayIcon.h"

#include <QHash>
#include <QIconEngine>
#include <QPixmap>

// The tray icon's engine: each size asked for is drawn at that size from a copy of the tray
// image, so the digits stay sharp at every display scale.
// Qt's own pixmap icon keeps every pixmap it hands out in the application-wide QPixmapCache,
// under a key that changes whenever the image is painted, so a fresh icon per redraw would
// fill that cache with stale images; this engine keeps what it drew for itself, and a new
// engine comes with every new image. A StatusNotifierItem host reads every size again whenever
// the tool-tip changes, which must not draw the same digits again.
// The icon looks the same in every mode and state.
class TrayIconEngine : public QIconEngine {
public:
    explicit TrayIconEngine(const QGaugeTrayIcon& image) : _image(image) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override;
    // Square, as large as fits in size: the 16 px image itself, any other size drawn anew.
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    // A request at a display scale above 1: size is in device pixels, the request times scale.
    // Windows' notification area asks for its own size (SM_CXSMICON: 16, 20, 24, 32 px at 100,
    // 125, 150, 200 %), which is in device pixels already, and the toolkit multiplies it by the
    // scale once more; there the request is taken back to the size Windows asked for, so the
    // shell gets the digits drawn at its size rather than a larger picture it has to shrink.
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state,
                         qreal scale) override;
    void virtual_hook(int id, void* data) override;
    // The sizes tray hosts ask for. A StatusNotifierItem host gets one image of each and scales
    // the nearest to its slot; each further size would cost it 4 bytes a pixel more every time
    // it reads the item again.
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override;
    bool isNull() override { return false; }
    QIconEngine* clone() const override { return new TrayIconEngine(_image); }

private:
    QGaugeTrayIcon _image;
    QHash<int, QPixmap> _drawn; // by side
};
