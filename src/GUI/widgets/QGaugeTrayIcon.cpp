// SPDX-License-Identifier: GPL-3.0-or-later
#include "QGaugeTrayIcon.h"

#include <QColor>
#include <QFontMetricsF>
#include <QPainter>
#include <QtMath>

namespace {

// The layout at 16 px: the top line on baseline 7, the bottom one on 16; two digits start at
// x = 2, three one pixel left of the edge. Other sizes scale it to the nearest pixel.
struct Layout {
    int side, topBaseline, bottomBaseline, narrowX, wideX;

    static Layout at(int side) {
        const auto scaled = [side](int at16) { return qRound(at16 * side / 16.0); };
        return {side, scaled(7), side, scaled(2), -scaled(1)};
    }
};

QColor paletteColor(Colors color) {
    const auto [r, g, b] = rgb(color);
    return QColor(r, g, b, 255);
}

// Whether both lines of digits, drawn in this font, lie whole inside the image: measured on the
// digits' tight box (relative to the baseline) and on the advance, since every digit of a
// monospaced face takes the same cell and three of them from the wide start must end at the
// right edge.
bool digitsFit(const QFont& font, const Layout& layout) {
    const QFontMetricsF metrics(font);
    const QRectF digits = metrics.tightBoundingRect(QStringLiteral("0123456789"));
    const bool topInside = layout.topBaseline + digits.top() >= 0;
    const bool bottomInside = layout.bottomBaseline + digits.bottom() <= layout.side;
    const bool linesApart =
        layout.topBaseline + digits.bottom() + 1 <= layout.bottomBaseline + digits.top();
    const bool threeDigitsInside =
        layout.wideX + 3 * metrics.horizontalAdvance(QLatin1Char('0')) <= layout.side;
    return topInside && bottomInside && linesApart && threeDigitsInside;
}

// A point size becomes a different pixel size on every screen density, and a face that stands in
// for the one asked for can be taller (at 8 pt on a 96 dpi screen the top line loses a row and
// "105" its last digit). So the size is chosen in pixels: the largest at which the face that is
// actually used fits the layout.
QFont fittingDigitFont(const Layout& layout) {
    QFont font;
    // Consolas is asked for by name; the fall-backs keep the digits monospaced where it is
    // missing, instead of leaving the choice to whatever the platform matches first.
    font.setFamilies({QStringLiteral("Consolas"), QStringLiteral("DejaVu Sans Mono"),
                      QStringLiteral("Noto Sans Mono"), QStringLiteral("monospace")});
    font.setStyleHint(QFont::Monospace);
    int pixels = layout.side;
    font.setPixelSize(pixels);
    while (pixels > 1 && !digitsFit(font, layout))
        font.setPixelSize(--pixels);
    return font;
}

} // namespace

QGaugeTrayIcon::QGaugeTrayIcon(std::optional<std::pair<Limits, Limits>> tempColorLimits)
    : QPixmap(_SIZE.first, _SIZE.second), _tempColorLimits(tempColorLimits) {
    fill(Qt::transparent);
}

bool QGaugeTrayIcon::update(std::pair<std::optional<int>, std::optional<int>> temps) {
    // Most ticks read the same temperatures: no text is made for them.
    if (_lines && temps == _temps)
        return false;
    _temps = temps;
    const auto limit = [this](bool top) -> std::optional<Limits> {
        if (!_tempColorLimits)
            return std::nullopt;
        return top ? _tempColorLimits->first : _tempColorLimits->second;
    };
    const Lines lines{_line(temps.first, limit(true)), _line(temps.second, limit(false))};
    if (_lines == lines)
        return false;
    _lines = lines;
    _paint(*this, _SIZE.first);
    return true;
}

QPixmap QGaugeTrayIcon::drawn(int side) const {
    QPixmap image(side, side);
    _paint(image, side);
    return image;
}

QFont QGaugeTrayIcon::digitFont(int side) const {
    auto found = _fonts->find(side);
    if (found == _fonts->end())
        found = _fonts->emplace(side, fittingDigitFont(Layout::at(side))).first;
    return found->second;
}

QGaugeTrayIcon::Line QGaugeTrayIcon::_line(std::optional<int> value,
                                           std::optional<Limits> limits) const {
    if (!value) // a failed reading: marked, so the icon never shows a stale or made-up number
        return {QStringLiteral("--"), Colors::GREY, false};
    Colors color = Colors::GREEN;
    if (limits) {
        if (*value >= limits->second)
            color = Colors::RED;
        else if (*value >= limits->first)
            color = Colors::YELLOW;
    }
    return {QString::number(*value), color, *value >= 100};
}

void QGaugeTrayIcon::_paint(QPixmap& image, int side) const {
    image.fill(Qt::transparent);
    if (!_lines)
        return;
    const Layout layout = Layout::at(side);
    QPainter painter(&image);
    painter.setFont(digitFont(side));
    for (const auto& [line, baseline] :
         {std::pair{_lines->first, layout.topBaseline}, {_lines->second, layout.bottomBaseline}}) {
        painter.setPen(paletteColor(line.color));
        painter.drawText(QPoint(line.wide ? layout.wideX : layout.narrowX, baseline), line.text);
    }
}
