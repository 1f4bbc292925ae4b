// SPDX-License-Identifier: GPL-3.0-or-later
#include "TrayIconEngine.h"

#include <QGuiApplication>
#include <QPainter>
#include <algorithm>

// Serves the tray picture at the size asked for. Each request is cut to the largest square that
// fits, answered with the stored image if the side matches, and otherwise drawn once and kept by
// its side. Painting and scaled requests both end in pixmap, so they share what was drawn. In
// paint, a 20x16 rectangle at ratio 2 asks for 40x32, gets a 32 px square and shows it as 16x16, 2
// units in from the left.
void TrayIconEngine::paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
                           QIcon::State state) {
    const QPaintDevice* device = painter->device();
    const qreal ratio = device ? device->devicePixelRatio() : qApp->devicePixelRatio();
    // Drawn in the device's own pixels, so nothing is scaled on the way.
    const QPixmap image = pixmap(rect.size() * ratio, mode, state);
    const QSize shown = image.size() / ratio;
    painter->drawPixmap(QRect(rect.topLeft() + QPoint((rect.width() - shown.width()) / 2,
                                                      (rect.height() - shown.height()) / 2),
                              shown),
                        image);
}

QPixmap TrayIconEngine::pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) {
    const QSize square = actualSize(size, mode, state);
    if (square.isEmpty())
        return {};
    if (square == _image.size())
        return _image;
    auto drawn = _drawn.constFind(square.width());
    if (drawn == _drawn.constEnd())
        drawn = _drawn.insert(square.width(), _image.drawn(square.width()));
    return *drawn;
}

QPixmap TrayIconEngine::scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state,
                                     qreal scale) {
#ifdef Q_OS_WIN
    // At scale 1.25 a request for 25 px goes back to 20 px; a scale of 0 must not reach the
    // division.
    if (scale > 0)
        return pixmap((QSizeF(size) / scale).toSize(), mode, state);
#else
    Q_UNUSED(scale)
#endif
    return pixmap(size, mode, state);
}

void TrayIconEngine::virtual_hook(int id, void* data) {
    // The id decides what data points to, so the cast below holds for this hook alone.
    if (id != QIconEngine::ScaledPixmapHook) {
        QIconEngine::virtual_hook(id, data);
        return;
    }
    auto& request = *static_cast<QIconEngine::ScaledPixmapArgument*>(data);
    request.pixmap = scaledPixmap(request.size, request.mode, request.state, request.scale);
}

QSize TrayIconEngine::actualSize(const QSize& size, QIcon::Mode, QIcon::State) {
    // A 24x18 request gives 18; a negative side gives 0, for which pixmap returns a null pixmap.
    const int side = std::max(0, std::min(size.width(), size.height()));
    return {side, side};
}

QList<QSize> TrayIconEngine::availableSizes(QIcon::Mode, QIcon::State) {
    return {{16, 16}, {32, 32}};
}
