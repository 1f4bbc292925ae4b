// SPDX-License-Identifier: GPL-3.0-or-later
#include "FanCurvePlot.h"

#include "AppColors.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Draws an editable fan curve and turns mouse and key input into changes of it. A pixel becomes a
// value through _frame, FanCurve answers with a changed copy, and the widget takes that copy as
// its own. A drag or a held arrow key passes through _beginEdit, then silent changes of _curve,
// then _finishEdit, which emits curveEdited at most once; _add and _remove emit by themselves.
// Moving a point does not refit the axes: that waits for the end of the edit.
constexpr int POINT_RADIUS = 5;
constexpr int REACH = 10; // how far from a point a press still takes it, in pixels
constexpr int BOOST_STEP = 20;
constexpr int TEMPERATURE_STEP = 10;
// The usual range of such a laptop's readings; the axis widens for a curve beyond it.
constexpr int LOWEST_SHOWN = 20;
constexpr int HIGHEST_SHOWN = 100;

QColor paletteColor(Colors color) {
    return QColor(value(color));
}

PlotAxis boostAxis() {
    return {FanCurve::MIN_BOOST, FanCurve::MAX_BOOST, BOOST_STEP, QStringLiteral("Boost (%)")};
}

PlotAxis temperatureAxis(int from, int to) {
    return {double(from), double(to), TEMPERATURE_STEP, QStringLiteral("Temperature (°C)")};
}

// Divides in floating point so that negative values also go down: with a step of 10, -5 gives -10,
// where integer division would cut it to 0.
int roundedDown(int value, int step) {
    return int(std::floor(double(value) / step)) * step;
}

// A value already on a step stays: 100 gives 100, and 102 gives 110.
int roundedUp(int value, int step) {
    return int(std::ceil(double(value) / step)) * step;
}

bool isArrow(int key) {
    return key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down;
}

} // namespace

FanCurvePlot::FanCurvePlot(QWidget* parent)
    : QWidget(parent), _frame(temperatureAxis(LOWEST_SHOWN, HIGHEST_SHOWN), boostAxis()) {
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("Fan curve"));
    // The frame starts with the usual range; this widens it where the default curve needs more and
    // gives it a layout before the first resize event.
    _fitAxes();
    _describe();
}

void FanCurvePlot::setCurve(const FanCurve& curve) {
    // Dropped without a signal and without restoring _beforeEdit, since the new curve replaces
    // both. A mouse release that comes later finds no drag and emits nothing.
    _edit = Edit::None;
    _curve = curve;
    // The selection is kept by index, so it may now stand for another point; only an index past
    // the new end is cleared.
    if (_selected >= int(_curve.points().size()))
        _selected = -1;
    _fitAxes();
    _describe();
    update();
}

void FanCurvePlot::setFailsafeThreshold(std::optional<int> celsius) {
    _threshold = celsius;
    _fitAxes();
    update();
}

void FanCurvePlot::setOperatingPoint(std::optional<int> temperature, std::optional<int> boost) {
    if (temperature == _operatingTemperature && boost == _operatingBoost)
        return;
    _operatingTemperature = temperature;
    _operatingBoost = boost;
    update();
}

void FanCurvePlot::setCloud(std::vector<FanCurve::Point> points) {
    if (points == _cloud)
        return;
    _cloud = std::move(points);
    update();
}

// Rounded to whole pixels. Painting the curve and _pointAt both go through here, so a point is hit
// exactly where it is drawn.
QPoint FanCurvePlot::pixelOf(FanCurve::Point point) const {
    return _frame.toPixel(QPointF(point.temperature, point.boost)).toPoint();
}

QSize FanCurvePlot::sizeHint() const {
    return {440, 260};
}

QSize FanCurvePlot::minimumSizeHint() const {
    return {260, 160};
}

void FanCurvePlot::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The mapping depends on the widget's size, so it has to be renewed before the next paint or
    // hit test.
    _frame.layOut(rect(), fontMetrics());
}

void FanCurvePlot::_fitAxes() {
    // Takes the first and last points as the coldest and hottest, so the curve must have a point
    // and be in order of temperature. The 5 degrees keep an end point off the plot's edge: a first
    // point at 22 gives 17 and so an axis from 10, a last point at 97 gives 102 and so an axis to
    // 110.
    int low = std::min(LOWEST_SHOWN,
                       roundedDown(_curve.points().front().temperature - 5, TEMPERATURE_STEP));
    int high = std::max(HIGHEST_SHOWN,
                        roundedUp(_curve.points().back().temperature + 5, TEMPERATURE_STEP));
    if (_threshold)
        high = std::max(high, roundedUp(*_threshold + 5, TEMPERATURE_STEP));
    // Applied last, because the margin and the rounding may have gone past the limits FanCurve
    // sets.
    low = std::max(low, FanCurve::MIN_TEMPERATURE);
    high = std::min(high, FanCurve::MAX_TEMPERATURE);
    _frame.setAxes(temperatureAxis(low, high), boostAxis());
    // New axes alone leave the old area in place, and their labels may need other room.
    _frame.layOut(rect(), fontMetrics());
}

void FanCurvePlot::_describe() {
    QStringList points;
    for (const FanCurve::Point& point : _curve.points())
        points.append(QStringLiteral("%1 °C %2 %").arg(point.temperature).arg(point.boost));
    QString description = QStringLiteral("Boost by temperature: %1.").arg(points.join(", "));
    if (_selected >= 0)
        description += QStringLiteral(" Point %1 of %2 selected.")
                           .arg(_selected + 1)
                           .arg(_curve.points().size());
    setAccessibleDescription(
        description + QStringLiteral(" Page Up and Page Down pick a point, the arrow keys "
                                     "move it, Delete removes it; a double-click adds one."));
}

int FanCurvePlot::_pointAt(QPointF pixel) const {
    int nearest = -1;
    // Starting at the reach makes one comparison do for both limit and search. A point 6 across
    // and 8 down is exactly 10 away and still counts; at equal distance the later point wins,
    // which is also the one painted on top.
    double nearestDistance = REACH;
    for (int i = 0; i < int(_curve.points().size()); ++i) {
        const QPointF drawn = pixelOf(_curve.points()[i]);
        const double distance = std::hypot(drawn.x() - pixel.x(), drawn.y() - pixel.y());
        if (distance <= nearestDistance) {
            nearest = i;
            nearestDistance = distance;
        }
    }
    return nearest;
}

FanCurve::Point FanCurvePlot::_valueAt(QPointF pixel) const {
    const QPointF value = _frame.toValue(pixel);
    // Only the temperature is clamped here. A pixel above the plot gives a boost over the axis'
    // end, and that goes on to FanCurve as it is.
    return {std::clamp(int(std::lround(value.x())), int(_frame.x().min), int(_frame.x().max)),
            int(std::lround(value.y()))};
}

void FanCurvePlot::_select(int index) {
    if (index == _selected)
        return;
    _selected = index;
    _describe();
    update();
}

void FanCurvePlot::_beginEdit(Edit edit) {
    // The snapshot is taken at the first step only, so the repeats of a held key do not overwrite
    // it. A drag that begins while an arrow key is down takes over the running edit with its older
    // snapshot: both are then told, or undone, as one.
    if (_edit == Edit::None)
        _beforeEdit = _curve;
    _edit = edit;
}

void FanCurvePlot::_finishEdit() {
    if (_edit == Edit::None)
        return;
    _edit = Edit::None;
    // A point brought back to where it started is no change, so nothing is emitted.
    if (_curve == _beforeEdit)
        return;
    _fitAxes();
    _describe();
    update();
    // Emitted last, when the edit is closed and the axes and description fit the curve, so a slot
    // called directly finds a settled widget and may even call setCurve.
    emit curveEdited(_curve);
}

void FanCurvePlot::_cancelEdit() {
    if (_edit == Edit::None)
        return;
    _edit = Edit::None;
    // Needs no signal: the moves of this edit were never told, so listeners still have the curve
    // that comes back.
    _curve = _beforeEdit;
    update();
}

void FanCurvePlot::_add(FanCurve::Point point) {
    // Tried on a copy first, so a refused point leaves the curve, the selection and any running
    // edit untouched.
    const std::optional<FanCurve> added = _curve.withPointAdded(point);
    if (!added)
        return;
    // An arrow-key edit still open is told first, as a change of its own. The copy was made from
    // the current curve, so it already holds those moves.
    _finishEdit();
    _curve = *added;
    const auto& points = _curve.points();
    // FanCurve decides where the new point goes, so its index is looked up by its temperature.
    _selected = int(std::find_if(points.begin(), points.end(),
                                 [&point](const FanCurve::Point& p) {
                                     return p.temperature == point.temperature;
                                 }) -
                    points.begin());
    _fitAxes();
    _describe();
    update();
    emit curveEdited(_curve);
}

void FanCurvePlot::_remove(int index) {
    const std::optional<FanCurve> removed = _curve.withPointRemoved(index);
    if (!removed)
        return;
    _finishEdit();
    _curve = *removed;
    // The index now stands for the next point, so repeated Delete presses work along the curve.
    // Past the end it steps back: removing index 4 of five points selects index 3.
    _selected = std::min(index, int(_curve.points().size()) - 1);
    _fitAxes();
    _describe();
    update();
    emit curveEdited(_curve);
}

void FanCurvePlot::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    const int hit = _pointAt(event->position());
    // A press on no point gives -1 and so clears the selection.
    _select(hit);
    if (hit >= 0)
        _beginEdit(Edit::Drag);
}

void FanCurvePlot::mouseMoveEvent(QMouseEvent* event) {
    if (_edit != Edit::Drag || _selected < 0)
        return QWidget::mouseMoveEvent(event);
    // Starts from the curve as the last move left it, and counts on the point keeping its index,
    // since _selected is not looked up again. The axes stay as they are here: refitting them would
    // shift the values under a resting pointer.
    const FanCurve moved = _curve.withPointMoved(_selected, _valueAt(event->position()));
    if (moved == _curve)
        return;
    _curve = moved;
    update();
}

void FanCurvePlot::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && _edit == Edit::Drag)
        return _finishEdit();
    QWidget::mouseReleaseEvent(event);
}

void FanCurvePlot::mouseDoubleClickEvent(QMouseEvent* event) {
    // A double-click on a point is left to QWidget, whose handler calls mousePressEvent, so the
    // second click can start a drag like the first.
    if (event->button() != Qt::LeftButton || _pointAt(event->position()) >= 0 ||
        !_frame.area().contains(event->position()))
        return QWidget::mouseDoubleClickEvent(event);
    _add(_valueAt(event->position()));
}

void FanCurvePlot::contextMenuEvent(QContextMenuEvent* event) {
    const int hit = _pointAt(event->pos());
    QMenu menu(this);
    if (hit >= 0) {
        _select(hit);
        QAction* remove = menu.addAction(QStringLiteral("Remove point"));
        remove->setEnabled(int(_curve.points().size()) > FanCurve::MIN_POINTS);
        connect(remove, &QAction::triggered, this, [this, hit] { _remove(hit); });
    } else if (_frame.area().contains(event->pos())) {
        const FanCurve::Point here = _valueAt(event->pos());
        QAction* add = menu.addAction(QStringLiteral("Add point here"));
        // The addition is tried on a copy, so the entry is greyed out wherever FanCurve would
        // refuse the point.
        add->setEnabled(_curve.withPointAdded(here).has_value());
        connect(add, &QAction::triggered, this, [this, here] { _add(here); });
    } else {
        return;
    }
    // Blocks until the menu closes, so the menu can live on the stack and its captured values stay
    // valid for the slots.
    menu.exec(event->globalPos());
}

void FanCurvePlot::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    const int count = int(_curve.points().size());
    // Without a drag, Escape falls through to QWidget's handler, so a parent such as a dialog can
    // still act on it.
    if (key == Qt::Key_Escape && _edit == Edit::Drag)
        return _cancelEdit();
    if (key == Qt::Key_PageDown || key == Qt::Key_PageUp || key == Qt::Key_Home ||
        key == Qt::Key_End) {
        // Ends the edit before the selection moves; otherwise the moves of two points would share
        // one snapshot and one signal. A drag under way ends here too, with its change kept.
        _finishEdit();
        // With nothing selected, Page Down begins at the first point and Page Up at the last.
        // Otherwise they step by one and stop at the ends: with five points, Page Down at index 4
        // stays there.
        if (key == Qt::Key_Home || (key == Qt::Key_PageDown && _selected < 0))
            _select(0);
        else if (key == Qt::Key_End || (key == Qt::Key_PageUp && _selected < 0))
            _select(count - 1);
        else
            _select(std::clamp(_selected + (key == Qt::Key_PageDown ? 1 : -1), 0, count - 1));
        return;
    }
    if ((key == Qt::Key_Delete || key == Qt::Key_Backspace) && _selected >= 0 &&
        _edit != Edit::Drag)
        return _remove(_selected);
    if (!isArrow(key) || _selected < 0 || _edit == Edit::Drag)
        return QWidget::keyPressEvent(event);
    _beginEdit(Edit::Keys);
    const int by = event->modifiers() & Qt::ShiftModifier ? 5 : 1;
    FanCurve::Point to = _curve.points()[_selected];
    to.temperature += key == Qt::Key_Right ? by : key == Qt::Key_Left ? -by : 0;
    to.boost += key == Qt::Key_Up ? by : key == Qt::Key_Down ? -by : 0;
    // Held to the plot's range, as a drag is, so the point stays in sight.
    to.temperature = std::clamp(to.temperature, int(_frame.x().min), int(_frame.x().max));
    _curve = _curve.withPointMoved(_selected, to);
    update();
}

void FanCurvePlot::keyReleaseEvent(QKeyEvent* event) {
    // A held key repeats as presses and releases of its own; only the last release ends it.
    if (isArrow(event->key()) && !event->isAutoRepeat() && _edit == Edit::Keys)
        return _finishEdit();
    QWidget::keyReleaseEvent(event);
}

void FanCurvePlot::focusInEvent(QFocusEvent* event) {
    update(); // the selected point's focus ring
    QWidget::focusInEvent(event);
}

void FanCurvePlot::focusOutEvent(QFocusEvent* event) {
    // A key released elsewhere never reaches us: the change ends with the focus.
    if (_edit == Edit::Keys)
        _finishEdit();
    update();
    QWidget::focusOutEvent(event);
}

// Paints back to front: frame, hot zone, recent cloud, curve, its points, and the operating point
// with its label on top.
void FanCurvePlot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    _frame.paint(painter);
    const QRectF area = _frame.area();
    const QColor white = paletteColor(Colors::WHITE);

    if (_threshold) {
        // Only x is used, so the 0 for the boost is arbitrary. The axis does not widen downwards
        // for the threshold; one below it is drawn at the left edge and shades the whole plot.
        const double x =
            std::clamp(_frame.toPixel({double(*_threshold), 0}).x(), area.left(), area.right());
        QColor shade = paletteColor(Colors::RED);
        shade.setAlpha(40);
        painter.fillRect(QRectF(QPointF(x, area.top()), area.bottomRight()), shade);
        painter.setPen(QPen(paletteColor(Colors::RED), 2));
        painter.drawLine(QPointF(x, area.top()), QPointF(x, area.bottom()));
        // Upright along the line, on its hot side, where it fits however close to the edge.
        const QFontMetrics metrics = fontMetrics();
        painter.save();
        painter.translate(x + 3, area.top() + 4);
        // After this turn the text runs down the screen and its upper side faces right, so the
        // negative baseline offset below moves it right, away from the line.
        painter.rotate(90);
        painter.drawText(QPointF(0, -metrics.descent() - 1), QStringLiteral("G mode from here"));
        painter.restore();
    }

    if (!_cloud.empty()) {
        // One call for the whole cloud; a point beyond the axes is left out, not piled at an edge.
        QPolygonF cloud;
        cloud.reserve(qsizetype(_cloud.size()));
        for (const FanCurve::Point& point : _cloud)
            cloud.append(_frame.toPixel(QPointF(point.temperature, point.boost)));
        painter.save();
        painter.setClipRect(area);
        QColor faint = paletteColor(Colors::GREEN);
        faint.setAlpha(100);
        // drawPoints uses the pen alone: its width of 7 and the round cap are what make each point
        // a dot.
        painter.setPen(QPen(faint, POINT_RADIUS + 2, Qt::SolidLine, Qt::RoundCap));
        painter.drawPoints(cloud);
        painter.restore();
    }

    // The curve, flat out to the plot's edges.
    const auto& points = _curve.points();
    QPainterPath path(QPointF(area.left(), pixelOf(points.front()).y()));
    for (const FanCurve::Point& point : points)
        path.lineTo(pixelOf(point));
    path.lineTo(QPointF(area.right(), pixelOf(points.back()).y()));
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(paletteColor(Colors::BLUE).lighter(170), 2));
    painter.drawPath(path);
    for (int i = 0; i < int(points.size()); ++i) {
        const bool selected = i == _selected;
        painter.setPen(QPen(white, selected && hasFocus() ? 2.5 : 1.5));
        painter.setBrush(selected ? paletteColor(Colors::YELLOW) : paletteColor(Colors::BLUE));
        const int radius = selected ? POINT_RADIUS + 1 : POINT_RADIUS;
        painter.drawEllipse(pixelOf(points[i]), radius, radius);
    }

    if (_operatingTemperature && _operatingBoost) {
        // Each coordinate is held to the plot by itself, so a reading beyond the axes sits at the
        // edge while the label still tells the true numbers.
        const QPointF at(std::clamp(_frame.toPixel({double(*_operatingTemperature), 0}).x(),
                                    area.left(), area.right()),
                         std::clamp(_frame.toPixel({0, double(*_operatingBoost)}).y(), area.top(),
                                    area.bottom()));
        const QColor green = paletteColor(Colors::GREEN);
        painter.setPen(QPen(green, 1, Qt::DashLine));
        painter.drawLine(QPointF(at.x(), area.bottom()), at);
        painter.drawLine(QPointF(area.left(), at.y()), at);
        painter.setPen(QPen(white, 1.5));
        painter.setBrush(green);
        painter.drawEllipse(at, POINT_RADIUS + 1, POINT_RADIUS + 1);
        const QString label =
            QStringLiteral("%1 °C, %2 %").arg(*_operatingTemperature).arg(*_operatingBoost);
        const QFontMetrics metrics = fontMetrics();
        const int width = metrics.horizontalAdvance(label);
        // Right of the dot where it fits, else left of it: with the dot at 380, a label 60 wide
        // and the edge at 430, the text would end at 450, so it starts at 310.
        const double textX =
            at.x() + 10 + width <= area.right() ? at.x() + 10 : at.x() - 10 - width;
        // The baseline is 8 pixels above the dot, but never so high that the text leaves the plot
        // at the top.
        const double textY = std::max(area.top() + metrics.ascent(), at.y() - 8);
        // On a backing of the plot's own colour, so the curve under it does not cross the text.
        QColor backing = paletteColor(Colors::DARK_GREY);
        backing.setAlpha(220);
        painter.fillRect(
            QRectF(textX - 2, textY - metrics.ascent() - 1, width + 4, metrics.height() + 2),
            backing);
        painter.setPen(green);
        painter.drawText(QPointF(textX, textY), label);
    }
}
