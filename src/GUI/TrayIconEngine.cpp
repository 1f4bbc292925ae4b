// SPDX-License-Identifier: GPL-3.0-or-later
#include "TrayIconEngine.h"

#include <QGuiApplication>
#include <QPainter>

// Serves one pixmap as an icon. paint converts the rectangle to device pixels, so a high-density
// screen gets as much detail as the image holds, and asks pixmap for the image; pixmap takes its
// size from actualSize and scales only when that differs from the original.
void TrayIconEngine::paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
                           QIcon::State state) {
    const QPaintDevice* device = painter->device();
    const qreal ratio = device ? device->devicePixelRatio() : qApp->devicePixelRatio();
    painter->drawPixmap(rect, pixmap(rect.size() * ratio, mode, state));
}

QPixmap TrayIconEngine::pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) {
    const QSize fitting = actualSize(size, mode, state);
    if (fitting == _pixmap.size())
        return _pixmap;
    return _pixmap.scaled(fitting, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QSize TrayIconEngine::actualSize(const QSize& size, QIcon::Mode, QIcon::State) {
    QSize fitting = _pixmap.size();
    // Shrinks only: a 16x16 image stays so for 24x24 and becomes 10x10 for 10x20.
    if (fitting.width() > size.width() || fitting.height() > size.height())
        fitting.scale(size, Qt::KeepAspectRatio);
    return fitting;
}

QList<QSize> TrayIconEngine::availableSizes(QIcon::Mode, QIcon::State) {
    if (_pixmap.isNull())
        return {};
    return {_pixmap.size()};
}
