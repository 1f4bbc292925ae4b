// SPDX-License-Identifier: GPL-3.0-or-later
#include "PlotFrame.h"

#include "AppColors.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Maps two value ranges onto a rectangle inside a widget and paints the background, grid, labels
// and titles that belong to them. layOut measures the labels and sets _area, which toPixel,
// toValue and paint all read, so it must run again after a change of axes, size or font.
// forEachGridValue gives the grid positions to measuring and painting alike, so the room reserved
// fits the labels drawn.
QColor paletteColor(Colors color) {
    return QColor(value(color));
}

// Every grid value of AXIS within its range, the first first; a step that is not positive gives
// the ends only.
template <typename Visit> void forEachGridValue(const PlotAxis& axis, Visit visit) {
    // Written as a negation so that a step that is not a number ends up here too.
    if (!(axis.step > 0)) {
        visit(axis.min);
        visit(axis.max);
        return;
    }
    const double first = axis.firstGrid.value_or(axis.min);
    // Counted, so that adding the step up does not gather rounding errors.
    const int from = int(std::ceil((axis.min - first) / axis.step - 1e-9));
    // The first grid value may lie outside the range, so both counts are relative to it: with
    // first 20, step 10 and a range of 23 to 100 they run from 1 to 8, giving 30 to 100. The 1e-9
    // saves a line at the very end that rounding puts just outside.
    const int to = int(std::floor((axis.max - first) / axis.step + 1e-9));
    for (int i = from; i <= to; ++i)
        visit(first + i * axis.step);
}

QString label(const PlotAxis& axis, double value) {
    return axis.label ? axis.label(value) : QString::number(std::lround(value));
}

} // namespace

PlotFrame::PlotFrame(PlotAxis x, PlotAxis y) : _x(std::move(x)), _y(std::move(y)) {}

void PlotFrame::setAxes(PlotAxis x, PlotAxis y) {
    _x = std::move(x);
    _y = std::move(y);
}

int PlotFrame::leftRoom(const QFontMetrics& metrics) const {
    int labelWidth = 0;
    forEachGridValue(_y, [&](double v) {
        labelWidth = std::max(labelWidth, metrics.horizontalAdvance(label(_y, v)));
    });
    const int gap = std::max(4, metrics.height() / 3);
    // The upright title takes one text height of width. With a height of 15, a gap of 5 and labels
    // 21 wide this is 46 pixels, or 26 without a title.
    return (_y.title.isEmpty() ? 0 : metrics.height() + gap) + labelWidth + gap;
}

void PlotFrame::layOut(const QRect& bounds, const QFontMetrics& metrics, int left) {
    _bounds = bounds;
    _textHeight = metrics.height();
    // Left: the y title turned upright and the y labels; below: the x labels and the x title;
    // above and right: half a label, so the outermost labels are not cut.
    const int gap = std::max(4, _textHeight / 3);
    // A caller can ask for more room, but not for less than the labels need.
    left = std::max(left, leftRoom(metrics));
    const int bottom = _textHeight + gap + (_x.title.isEmpty() ? 0 : _textHeight + gap);
    const int right = metrics.horizontalAdvance(label(_x, _x.max)) / 2 + gap;
    const int top = _textHeight / 2 + gap;
    _area = QRectF(bounds.adjusted(left, top, -right, -bottom));
}

QPointF PlotFrame::toPixel(QPointF value) const {
    // Needs a range whose ends differ, as it divides by the width. With a range of 20 to 100, an
    // area starting at 50 and 320 wide, the value 40 is a quarter along, at pixel 130.
    const double fx = (value.x() - _x.min) / (_x.max - _x.min);
    const double fy = (value.y() - _y.min) / (_y.max - _y.min);
    // Pixels count downwards and values upwards, so y is measured from the bottom.
    return {_area.left() + fx * _area.width(), _area.bottom() - fy * _area.height()};
}

// The inverse of toPixel; it divides by the area's size, so the frame must have been laid out with
// room to spare.
QPointF PlotFrame::toValue(QPointF pixel) const {
    const double fx = (pixel.x() - _area.left()) / _area.width();
    const double fy = (_area.bottom() - pixel.y()) / _area.height();
    return {_x.min + fx * (_x.max - _x.min), _y.min + fy * (_y.max - _y.min)};
}

void PlotFrame::paint(QPainter& painter) const {
    painter.save();
    painter.fillRect(_bounds, paletteColor(Colors::DARK_GREY));
    const QColor grid = paletteColor(Colors::GREY);
    const QColor textColor = paletteColor(Colors::WHITE);
    // The painter needs the font the frame was laid out with, since the area and _textHeight come
    // from that one.
    const QFontMetrics metrics = painter.fontMetrics();
    const int gap = std::max(4, _textHeight / 3);

    painter.setPen(QPen(grid, 1));
    forEachGridValue(_x, [&](double v) {
        const double px = toPixel({v, _y.min}).x();
        painter.drawLine(QPointF(px, _area.top()), QPointF(px, _area.bottom()));
    });
    forEachGridValue(_y, [&](double v) {
        const double py = toPixel({_x.min, v}).y();
        painter.drawLine(QPointF(_area.left(), py), QPointF(_area.right(), py));
    });

    painter.setPen(textColor);
    // Where the labels would touch, only every second (third, ...) grid line has one.
    int widest = 0;
    forEachGridValue(
        _x, [&](double v) { widest = std::max(widest, metrics.horizontalAdvance(label(_x, v))); });
    // For an area 320 wide, a step of 10 and a range of 80, lines are 40 apart; labels 50 wide
    // with a gap of 5 need 55, so every second line gets one.
    const double spacing = _x.step > 0 ? _area.width() * _x.step / (_x.max - _x.min) : 0;
    const int every = spacing > 0 ? std::max(1, int(std::ceil((widest + gap) / spacing))) : 1;
    int index = 0;
    forEachGridValue(_x, [&](double v) {
        if (index++ % every != 0)
            return;
        const QString text = label(_x, v);
        const double px = toPixel({v, _y.min}).x();
        painter.drawText(QPointF(px - metrics.horizontalAdvance(text) / 2.0,
                                 _area.bottom() + gap + metrics.ascent()),
                         text);
    });
    forEachGridValue(_y, [&](double v) {
        const QString text = label(_y, v);
        const double py = toPixel({_x.min, v}).y();
        // Centres the text on its grid line: half a height up to the text's top, then down by the
        // ascent to the baseline.
        painter.drawText(QPointF(_area.left() - gap - metrics.horizontalAdvance(text),
                                 py - metrics.height() / 2.0 + metrics.ascent()),
                         text);
    });
    if (!_x.title.isEmpty())
        painter.drawText(
            QRectF(_area.left(), _bounds.bottom() - _textHeight, _area.width(), _textHeight),
            Qt::AlignCenter, _x.title);
    if (!_y.title.isEmpty()) {
        // Moves the origin to the middle of the left edge; once turned, x runs up the screen and y
        // to the right, so the rectangle is centred on the area's height. The restore below undoes
        // it.
        painter.translate(_bounds.left(), _area.center().y());
        painter.rotate(-90);
        painter.drawText(QRectF(-_area.height() / 2, 0, _area.height(), _textHeight),
                         Qt::AlignCenter, _y.title);
    }
    painter.restore();
}
