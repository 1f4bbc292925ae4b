// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QIconEngine>
#include <QPixmap>

// An icon of one pixmap that draws it as it is, for an image redrawn on every tick.
// Qt's own pixmap icon keeps every pixmap it hands out in the application-wide QPixmapCache,
// under a key that changes whenever the image is painted, so a fresh icon per redraw would
// fill that cache with stale images; this engine caches nothing.
// The icon looks the same in every mode and state.
class TrayIconEngine : public QIconEngine {
public:
    explicit TrayIconEngine(const QPixmap& pixmap) : _pixmap(pixmap) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override;
    // The pixmap itself when it fits in size; a smaller copy otherwise, never a larger one.
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override;
    bool isNull() override { return _pixmap.isNull(); }
    QIconEngine* clone() const override { return new TrayIconEngine(_pixmap); }

private:
    QPixmap _pixmap;
};
