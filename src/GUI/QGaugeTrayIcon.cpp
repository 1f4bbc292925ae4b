// SPDX-License-Identifier: GPL-3.0-or-later
#include "QGaugeTrayIcon.h"

#include "AppColors.h"

#include <QColor>
#include <QFontMetricsF>
#include <QPainter>

namespace {

// The layout: the top line on baseline 7, the bottom one on 16; two digits start at x = 2,
// three one pixel left of the edge.
constexpr int TOP_BASELINE = 7;
constexpr int BOTTOM_BASELINE = 16;
constexpr int NARROW_X = 2;
constexpr int WIDE_X = -1;

QColor paletteColor(Colors color) {
    const auto [r, g, b] = rgb(color);
    return QColor(r, g, b, 255);
}

// Whether both lines of digits, drawn in this font, lie whole inside the image: measured on the
// digits' tight box (relative to the baseline) and on the advance, since every digit of a
// monospaced face takes the same cell and three of them from x = -1 must end at the right edge.
bool digitsFit(const QFont& font, int width, int height) {
    const QFontMetricsF metrics(font);
    const QRectF digits = metrics.tightBoundingRect(QStringLiteral("0123456789"));
    const bool topInside = TOP_BASELINE + digits.top() >= 0;
    const bool bottomInside = BOTTOM_BASELINE + digits.bottom() <= height;
    const bool linesApart = TOP_BASELINE + digits.bottom() + 1 <= BOTTOM_BASELINE + digits.top();
    const bool threeDigitsInside =
        WIDE_X + 3 * metrics.horizontalAdvance(QLatin1Char('0')) <= width;
    return topInside && bottomInside && linesApart && threeDigitsInside;
}

// A point size becomes a different pixel size on every screen density, and a face that stands in
// for the one asked for can be taller (at 8 pt on a 96 dpi screen the top line loses a row and
// "105" its last digit). So the size is chosen in pixels: the largest at which the face that is
// actually used fits the layout. Measured once per icon, not on every redraw.
QFont fittingDigitFont(int width, int height) {
    QFont font;
    // Consolas is asked for by name; the fall-backs keep the digits monospaced where it is
    // missing, instead of leaving the choice to whatever the platform matches first.
    font.setFamilies({QStringLiteral("Consolas"), QStringLiteral("DejaVu Sans Mono"),
                      QStringLiteral("Noto Sans Mono"), QStringLiteral("monospace")});
    font.setStyleHint(QFont::Monospace);
    int pixels = height;
    font.setPixelSize(pixels);
    while (pixels > 1 && !digitsFit(font, width, height))
        font.setPixelSize(--pixels);
    return font;
}

} // namespace

QGaugeTrayIcon::QGaugeTrayIcon(std::optional<std::pair<Limits, Limits>> tempColorLimits)
    : QPixmap(_SIZE.first, _SIZE.second), _tempColorLimits(tempColorLimits),
      _digitFont(fittingDigitFont(_SIZE.first, _SIZE.second)) {
    fill(Qt::transparent);
}

void QGaugeTrayIcon::update(std::pair<std::optional<int>, std::optional<int>> temps) {
    fill(Qt::transparent);
    QPainter painter(this);
    painter.setFont(_digitFont);
    const auto limit = [this](bool top) -> std::optional<Limits> {
        if (!_tempColorLimits)
            return std::nullopt;
        return top ? _tempColorLimits->first : _tempColorLimits->second;
    };
    _drawVal(painter, TOP_BASELINE, temps.first, limit(true));
    _drawVal(painter, BOTTOM_BASELINE, temps.second, limit(false));
    painter.end();
}

void QGaugeTrayIcon::_drawVal(QPainter& painter, int y, std::optional<int> value,
                              std::optional<Limits> limits) {
    if (!value) {
        // A failed reading: marked, so the icon never shows a stale or made-up number.
        painter.setPen(paletteColor(Colors::GREY));
        painter.drawText(QPoint(NARROW_X, y), QStringLiteral("--"));
        return;
    }
    Colors color = Colors::GREEN;
    if (limits) {
        if (*value >= limits->second)
            color = Colors::RED;
        else if (*value >= limits->first)
            color = Colors::YELLOW;
    }
    painter.setPen(paletteColor(color));
    painter.drawText(QPoint(*value < 100 ? NARROW_X : WIDE_X, y), QString::number(*value));
}
