// SPDX-License-Identifier: GPL-3.0-or-later
#include "HistoryPlot.h"

#include "AppColors.h"

#include <QDateTime>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Draws a chart of temperatures and fan speeds as two plots over one time axis, and lets a moment
// be picked with the pointer or the arrow keys. A new chart, changed thresholds or a resize ends
// in layOut(), which gives both frames the same left edge, so a pixel column means the same time
// in each. The paint methods then only read the chart, the thresholds and the frames. The picked
// moment is kept as a time and looked up again at each use, so it carries over when the chart is
// replaced.
constexpr qint64 MINUTE_MS = 60 * 1000;
constexpr int STRIP_HEIGHT = 5;   // the modes' strip along the time axis
constexpr int HOVER_REACH_PX = 3; // how far from a moment the pointer still shows it
// The usual range of such a laptop's temperatures; the axis widens for readings beyond it.
constexpr int LOWEST_SHOWN = 20;
constexpr int HIGHEST_SHOWN = 100;

QColor paletteColor(Colors color) {
    return QColor(value(color));
}

QColor faded(QColor color, int alpha) {
    color.setAlpha(alpha);
    return color;
}

// Floor and not integer division, which rounds toward zero: -3 in steps of 10 gives -10 here, not
// 0.
int roundedDown(double value, int step) {
    return int(std::floor(value / step)) * step;
}

// A value already on a step stays there: in steps of 10, 90 gives 90 and 91 gives 100.
int roundedUp(double value, int step) {
    return int(std::ceil(value / step)) * step;
}

// The time axis of SPAN ending at TO, its grid on round clock times of the local day.
PlotAxis timeAxis(HistorySpan span, qint64 from, qint64 to, const QString& title) {
    const qint64 step = span == HistorySpan::TenMinutes      ? MINUTE_MS
                        : span == HistorySpan::ThirtyMinutes ? 5 * MINUTE_MS
                                                             : 120 * MINUTE_MS;
    // Rounding has to happen in local time. At an offset of five and a half hours, two-hour steps
    // counted in UTC would put grid lines at 05:30 and 07:30 instead of 06:00 and 08:00.
    const qint64 offset =
        qint64(QDateTime::fromMSecsSinceEpoch(from).toLocalTime().offsetFromUtc()) * 1000;
    // Adding step - 1 before the integer division rounds up, so the first grid line falls at or
    // after FROM: 12:03 in steps of 5 minutes gives 12:05, and 12:05 exactly stays. Taking the
    // offset off again turns local time back into time since the epoch.
    const qint64 first = (from + offset + step - 1) / step * step - offset;
    return {double(from),
            double(to),
            double(step),
            title,
            [](double time) {
                return QDateTime::fromMSecsSinceEpoch(qint64(time))
                    .toLocalTime()
                    .toString(QStringLiteral("HH:mm"));
            },
            double(first)};
}

// Zero to a round number above the fastest fan, in at most six steps.
PlotAxis rpmAxis(std::optional<int> highest) {
    // Five percent of headroom, and at least 1000, so that standing fans or no readings still give
    // an axis. A highest of 4900 gives 5145; 250 and 500 would need more than six steps, so the
    // step is 1000 and the axis ends at 6000.
    const double top = std::max(1000.0, highest.value_or(0) * 1.05);
    int step = 10000;
    for (int candidate : {250, 500, 1000, 2000, 2500, 5000})
        if (top / candidate <= 6) {
            step = candidate;
            break;
        }
    return {0, double(roundedUp(top, step)), double(step), QStringLiteral("Fan (RPM)")};
}

// A mode change gives an empty text; the modes are shown as bands by paintModes().
QString markText(HistoryEventKind kind) {
    switch (kind) {
    case HistoryEventKind::FailSafeTripped:
        return QStringLiteral("trip");
    case HistoryEventKind::FailSafeReset:
        return QStringLiteral("reset");
    case HistoryEventKind::DeviceGone:
        return QStringLiteral("device gone");
    case HistoryEventKind::DeviceBack:
        return QStringLiteral("device back");
    case HistoryEventKind::ModeChanged:
        break;
    }
    return {};
}

// The label row of a mark, counted from the bottom of the temperature plot by paintMarkLabels().
int markRow(HistoryEventKind kind) {
    switch (kind) {
    case HistoryEventKind::FailSafeTripped:
        return 0;
    case HistoryEventKind::FailSafeReset:
        return 1;
    case HistoryEventKind::DeviceGone:
        return 2;
    default:
        return 3;
    }
}

QPen markPen(HistoryEventKind kind) {
    switch (kind) {
    case HistoryEventKind::FailSafeTripped:
        return QPen(paletteColor(Colors::RED), 2);
    case HistoryEventKind::FailSafeReset:
        return QPen(paletteColor(Colors::GREEN), 2);
    default:
        return QPen(paletteColor(Colors::WHITE), 1, Qt::DashLine);
    }
}

} // namespace

// Strong focus lets the widget take the arrow keys after a click or by Tab; mouse tracking
// delivers pointer moves with no button held, which hovering needs.
HistoryPlot::HistoryPlot(QWidget* parent)
    // The axes are fitted to the chart below.
    : QWidget(parent), _temperatures({}, {}), _fans({}, {}) {
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAccessibleName(QStringLiteral("History chart"));
    fitAxes();
}

// The axes are fitted before hover(), because finding the hovered moment measures its reach by the
// width of the plot.
void HistoryPlot::setChart(HistoryChart chart) {
    _chart = std::move(chart);
    fitAxes();
    hover(_hoverTime); // the same time, now with the new chart's values; repainted
}

void HistoryPlot::setFailsafeThresholds(
    const std::array<std::optional<int>, HISTORY_UNITS>& celsius) {
    // Unchanged thresholds cost neither a new fit nor a repaint, so this may be called often.
    if (celsius == _thresholds)
        return;
    _thresholds = celsius;
    fitAxes();
    update();
}

// Unit 0 takes a lightened blue, which keeps its lines apart from the plain blue of the balanced
// mode.
QColor HistoryPlot::unitColor(int unit) {
    return unit == 0 ? paletteColor(Colors::BLUE).lighter(170) : paletteColor(Colors::YELLOW);
}

QColor HistoryPlot::modeColor(HistoryMode mode) {
    switch (mode) {
    case HistoryMode::Balanced:
        return paletteColor(Colors::BLUE);
    case HistoryMode::GMode:
        return paletteColor(Colors::RED);
    case HistoryMode::Custom:
        return paletteColor(Colors::GREEN);
    case HistoryMode::Unknown:
        break;
    }
    return {};
}

const PlotFrame& HistoryPlot::frameOf(HistoryQuantity quantity) const {
    return quantity == HistoryQuantity::Temperature ? _temperatures : _fans;
}

QPointF HistoryPlot::pixelOf(HistoryQuantity quantity, qint64 time, double value) const {
    return frameOf(quantity).toPixel(QPointF(double(time), value));
}

QSize HistoryPlot::sizeHint() const {
    return {720, 460};
}

QSize HistoryPlot::minimumSizeHint() const {
    return {360, 280};
}

// Thresholds count toward the highest value, so a threshold above all readings still has its line
// inside the plot.
void HistoryPlot::fitAxes() {
    const std::optional<int> lowest = _chart.lowest(HistoryQuantity::Temperature);
    std::optional<int> highest = _chart.highest(HistoryQuantity::Temperature);
    for (const std::optional<int>& threshold : _thresholds)
        if (threshold)
            highest = std::max(highest.value_or(*threshold), *threshold);
    // Five degrees of room, then out to a multiple of ten: a lowest of 17 gives 12 and so 10,
    // while a lowest of 38 gives 30 and the axis keeps its usual 20.
    const int low = std::min(LOWEST_SHOWN, roundedDown(lowest.value_or(LOWEST_SHOWN) - 5, 10));
    const int high = std::max(HIGHEST_SHOWN, roundedUp(highest.value_or(HIGHEST_SHOWN) + 5, 10));
    // A range over 100 degrees gets a coarser grid: from 10 to 120 is 110, a fifth of that is 22,
    // and the step becomes 30.
    const int step = high - low > 100 ? roundedUp((high - low) / 5.0, 10) : 10;
    // The upper time axis has no title; the one below, titled "Time", serves both.
    _temperatures.setAxes(
        timeAxis(_chart.span(), _chart.from(), _chart.to(), {}),
        {double(low), double(high), double(step), QStringLiteral("Temperature (°C)")});
    _fans.setAxes(timeAxis(_chart.span(), _chart.from(), _chart.to(), QStringLiteral("Time")),
                  rpmAxis(_chart.highest(HistoryQuantity::FanRpm)));
    // Last, since the room needed on the left is measured with the new axes in place.
    layOut();
}

void HistoryPlot::layOut() {
    const QFontMetrics metrics = fontMetrics();
    // A row for the legend above, then the temperatures a little taller than the fans.
    const QRect plots = rect().adjusted(0, metrics.height() + 6, 0, 0);
    // The split lies at 55 percent of the height: 400 pixels put it 220 below the top. The fans
    // start one pixel further down, as a QRect includes its bottom row.
    const int split = plots.top() + plots.height() * 11 / 20;
    // Both frames get the wider of the two left margins. paintMarks(), paintModes() and
    // paintHover() take x from one frame and use it in both, so the left edges must agree.
    const int left = std::max(_temperatures.leftRoom(metrics), _fans.leftRoom(metrics));
    _temperatures.layOut(QRect(plots.topLeft(), QPoint(plots.right(), split)), metrics, left);
    _fans.layOut(QRect(QPoint(plots.left(), split + 1), plots.bottomRight()), metrics, left);
}

void HistoryPlot::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layOut();
}

// The result points into the chart's own moments, so it must not be kept past the next setChart().
const HistoryMoment* HistoryPlot::hovered() const {
    if (!_hoverTime)
        return nullptr;
    // A few pixels' worth of time, or half a step where a pixel holds less.
    const double width = std::max(1.0, _fans.area().width());
    // The width counts as at least 1, so a plot squeezed to nothing causes no division by zero.
    const double msPerPixel = double(_chart.to() - _chart.from()) / width;
    // A day over 600 pixels is 144 seconds a pixel, so three pixels reach 7.2 minutes; ten minutes
    // over the same width reach 3 seconds.
    const qint64 reach = std::max(_chart.step() / 2, qint64(msPerPixel * HOVER_REACH_PX));
    return _chart.momentAt(*_hoverTime, reach);
}

QString HistoryPlot::hoveredText() const {
    const HistoryMoment* moment = hovered();
    return moment ? historyMomentText(*moment, _chart.span()) : QString();
}

// Pointer, keys and new charts all set the hover time through here, which keeps the accessible
// description and the picture in step with it.
void HistoryPlot::hover(std::optional<qint64> time) {
    _hoverTime = time;
    const QString text = hoveredText();
    // With no moment in reach, the description says what the chart is and how to use the keys;
    // otherwise it is the moment's lines joined into one.
    setAccessibleDescription(text.isEmpty()
                                 ? QStringLiteral("Temperatures and fan speeds of the last %1. "
                                                  "The arrow keys step through the moments.")
                                       .arg(historySpanName(_chart.span()))
                                 : QString(text).replace('\n', QStringLiteral("; ")));
    update();
}

// Only x is tested, so the pointer also picks a moment from the legend row or from between the
// plots.
void HistoryPlot::mouseMoveEvent(QMouseEvent* event) {
    const QRectF area = _fans.area();
    const double x = event->position().x();
    if (x < area.left() || x > area.right())
        return hover(std::nullopt);
    hover(qint64(std::llround(_fans.toValue(event->position()).x())));
}

void HistoryPlot::leaveEvent(QEvent* event) {
    hover(std::nullopt);
    QWidget::leaveEvent(event);
}

// With no moment shown, Left and Right both start at the newest one; after that they step by one
// and stop at either end.
void HistoryPlot::keyPressEvent(QKeyEvent* event) {
    const auto& moments = _chart.moments();
    if (moments.empty())
        return QWidget::keyPressEvent(event);
    const HistoryMoment* current = hovered();
    // The pointer's distance from the start of the moments is its index. The check for an empty
    // chart above keeps size() - 1 from wrapping around.
    const auto index = current ? std::size_t(current - moments.data()) : moments.size() - 1;
    switch (event->key()) {
    case Qt::Key_Left:
        return hover(moments[current && index > 0 ? index - 1 : index].time);
    case Qt::Key_Right:
        return hover(moments[current ? std::min(index + 1, moments.size() - 1) : index].time);
    case Qt::Key_Home:
        return hover(moments.front().time);
    case Qt::Key_End:
        return hover(moments.back().time);
    case Qt::Key_Escape:
        // Escape is used up only while a hover time is set; otherwise it goes on to the base
        // class, so that a parent can still act on it.
        if (_hoverTime)
            return hover(std::nullopt);
        break;
    default:
        break;
    }
    QWidget::keyPressEvent(event);
}

// Each step paints over the ones before it, so the order decides what stays readable: mark labels
// lie over the readings, and the hover box over both.
void HistoryPlot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), paletteColor(Colors::DARK_GREY));
    _temperatures.paint(painter);
    _fans.paint(painter);
    painter.setRenderHint(QPainter::Antialiasing);
    paintModes(painter);
    paintThresholds(painter);
    // The marks under the readings: in the day, a short spell lies on its trip and reset.
    paintMarks(painter);
    paintReadings(painter, HistoryQuantity::Temperature);
    paintReadings(painter, HistoryQuantity::FanRpm);
    paintMarkLabels(painter);
    paintHover(painter);
    paintLegend(painter);
}

void HistoryPlot::paintLegend(QPainter& painter) const {
    const QFontMetrics metrics = fontMetrics();
    // The middle of the row that layOut() keeps free above the plots: half the font's height, plus
    // half of the 6 pixels added there.
    const double middle = metrics.height() / 2.0 + 3;
    double x = _fans.area().left();
    // Draws one entry and moves x on past it, so the entries line up in the order of the calls.
    // Units get a thin bar like their lines, modes a block like their bands.
    const auto item = [&](const QColor& color, const QString& text, bool line) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawRect(line ? QRectF(x, middle - 1, 14, 3) : QRectF(x, middle - 5, 14, 10));
        x += 18;
        painter.setPen(paletteColor(Colors::WHITE));
        // drawText() takes the baseline, hence the ascent added to the top of the text.
        painter.drawText(QPointF(x, middle - metrics.height() / 2.0 + metrics.ascent()), text);
        x += metrics.horizontalAdvance(text) + 14;
    };
    for (int unit = 0; unit < HISTORY_UNITS; ++unit)
        item(unitColor(unit), QString::fromLatin1(HISTORY_UNIT_NAMES[unit]).toUpper(), true);
    for (HistoryMode mode : {HistoryMode::Balanced, HistoryMode::GMode, HistoryMode::Custom})
        item(modeColor(mode), historyModeName(mode), false);
}

void HistoryPlot::paintModes(QPainter& painter) const {
    // Each pixel column takes the colour of the mode at its middle, in an image one pixel high
    // that is drawn stretched: one call for every stretch however many the day holds, where a
    // fill per stretch costs far more.
    const QRect area = _fans.area().toAlignedRect();
    QImage tint(area.width(), 1, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels. Columns that no mode covers stay transparent and show
    // the plot's own background.
    tint.fill(Qt::transparent);
    QImage strip = tint;
    for (const HistoryModeSpan& span : _chart.modeSpans()) {
        const QColor color = modeColor(span.mode);
        const QRgb faint = faded(color, 40).rgba();
        // Finds the first column whose middle is at or after the edge: 10.3 gives 10, with its
        // middle at 10.5, and 10.7 gives 11. The end uses the same rule but is excluded, so
        // stretches that touch neither overlap nor leave a gap, and one that holds no column's
        // middle draws nothing.
        const int from = int(std::ceil(_fans.toPixel(QPointF(double(span.from), 0)).x() - 0.5));
        const int to = int(std::ceil(_fans.toPixel(QPointF(double(span.to), 0)).x() - 0.5));
        // Stretches reaching past the plot are cut to it, since setPixel() needs a position inside
        // the image. The + 1 is there because right() is the last column itself.
        for (int x = std::max(from, area.left()); x < std::min(to, area.right() + 1); ++x) {
            // setPixel() stores the value as given, so the faint colour must be premultiplied here
            // to suit the image's format.
            tint.setPixel(x - area.left(), 0, qPremultiply(faint));
            strip.setPixel(x - area.left(), 0, color.rgba());
        }
    }
    for (const PlotFrame* frame : {&_temperatures, &_fans})
        painter.drawImage(QRect(area.left(), frame->area().toAlignedRect().top(), area.width(),
                                frame->area().toAlignedRect().height()),
                          tint);
    // The + 1 puts the strip's last row on the plot's bottom row: with the bottom at 399, it
    // covers rows 395 to 399.
    painter.drawImage(
        QRect(area.left(), area.bottom() - STRIP_HEIGHT + 1, area.width(), STRIP_HEIGHT), strip);
}

void HistoryPlot::paintThresholds(QPainter& painter) const {
    const QRectF area = _temperatures.area();
    const QFontMetrics metrics = fontMetrics();
    for (int unit = 0; unit < HISTORY_UNITS; ++unit) {
        if (!_thresholds[unit])
            continue;
        // Only y is used, so any time would do.
        const double y = _temperatures.toPixel(QPointF(0, *_thresholds[unit])).y();
        painter.setPen(QPen(unitColor(unit), 1, Qt::DashLine));
        painter.drawLine(QPointF(area.left(), y), QPointF(area.right(), y));
        const QString text = QStringLiteral("%1 fail-safe %2 °C")
                                 .arg(QString::fromLatin1(HISTORY_UNIT_NAMES[unit]).toUpper())
                                 .arg(*_thresholds[unit]);
        // At the older end, the CPU's right of the GPU's, so two equal ones do not overlap; the
        // newer end is where the marks of late gather.
        const double left = area.left() + 4 + unit * (metrics.horizontalAdvance(text) + 12);
        painter.drawText(QPointF(left, y - 3), text);
    }
}

void HistoryPlot::paintReadings(QPainter& painter, HistoryQuantity quantity) const {
    const PlotFrame& frame = frameOf(quantity);
    painter.save();
    // Readings and bands that run past the axes are cut at the plot's edge; restore() lifts the
    // clip for the steps that follow.
    painter.setClipRect(frame.area());
    const auto mapped = [&frame](const QPolygonF& values) {
        QPolygonF pixels;
        pixels.reserve(values.size());
        for (const QPointF& value : values)
            pixels.append(frame.toPixel(value));
        return pixels;
    };
    for (int unit = 0; unit < HISTORY_UNITS; ++unit) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(faded(unitColor(unit), 60));
        // Without antialiasing: a faint band's edge needs none, and the fill costs far less.
        painter.setRenderHint(QPainter::Antialiasing, false);
        for (const QPolygonF& band : _chart.bands(quantity, unit))
            painter.drawPolygon(mapped(band));
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(Qt::NoBrush);
        // A line one device pixel wide takes the painter's fast path, many times cheaper than a
        // wider one over thousands of points; a reading alone between gaps is a dot.
        QPen pen(unitColor(unit), 1);
        // Cosmetic keeps the width at one pixel whatever the painter's scale.
        pen.setCosmetic(true);
        QPen dot(unitColor(unit), 3, Qt::SolidLine, Qt::RoundCap);
        for (const QPolygonF& line : _chart.lines(quantity, unit)) {
            painter.setPen(line.size() == 1 ? dot : pen);
            painter.drawPolyline(mapped(line));
        }
    }
    painter.restore();
}

void HistoryPlot::paintMarks(QPainter& painter) const {
    for (const HistoryEvent& mark : _chart.marks()) {
        const double x = _temperatures.toPixel(QPointF(double(mark.time), 0)).x();
        painter.setPen(markPen(mark.kind));
        for (const PlotFrame* frame : {&_temperatures, &_fans})
            painter.drawLine(QPointF(x, frame->area().top()), QPointF(x, frame->area().bottom()));
    }
}

// Apart from paintMarks() because the mark lines go under the readings and these texts over them.
void HistoryPlot::paintMarkLabels(QPainter& painter) const {
    const QFontMetrics metrics = fontMetrics();
    const QRectF area = _temperatures.area();
    for (const HistoryEvent& mark : _chart.marks()) {
        const double x = _temperatures.toPixel(QPointF(double(mark.time), 0)).x();
        const QString text = markText(mark.kind);
        const int width = metrics.horizontalAdvance(text);
        // The label stands right of its mark unless it would pass the plot's edge. With the edge
        // at 700, a mark at 680 and a text 40 wide, it would end at 723, so it starts at 637 and
        // ends 3 pixels before the mark.
        const double textX = x + 3 + width <= area.right() ? x + 3 : x - 3 - width;
        // Low in the plot, where temperatures seldom are and the thresholds never; a row for
        // each kind, so that a trip and its reset close together keep both labels.
        const double textY = area.bottom() - 2 - (markRow(mark.kind) + 1) * metrics.height();
        // On a backing, so that a threshold's line or label under it does not cross the text.
        painter.fillRect(QRectF(textX - 2, textY, width + 4, metrics.height()),
                         faded(paletteColor(Colors::DARK_GREY), 220));
        painter.setPen(markPen(mark.kind).color());
        painter.drawText(QPointF(textX, textY + metrics.ascent()), text);
    }
}

void HistoryPlot::paintHover(QPainter& painter) const {
    const HistoryMoment* moment = hovered();
    if (!moment)
        return;
    const QColor white = paletteColor(Colors::WHITE);
    // The line stands at the moment's own time, not at the pointer, so it jumps from moment to
    // moment.
    const double x = _fans.toPixel(QPointF(double(moment->time), 0)).x();
    painter.setPen(QPen(white, 1, Qt::DotLine));
    for (const PlotFrame* frame : {&_temperatures, &_fans})
        painter.drawLine(QPointF(x, frame->area().top()), QPointF(x, frame->area().bottom()));
    for (HistoryQuantity quantity : {HistoryQuantity::Temperature, HistoryQuantity::FanRpm})
        for (int unit = 0; unit < HISTORY_UNITS; ++unit)
            if (const auto& reading = moment->reading(quantity, unit)) {
                painter.setPen(QPen(white, 1.5));
                painter.setBrush(unitColor(unit));
                painter.drawEllipse(pixelOf(quantity, moment->time, reading->mean), 4, 4);
            }
    // The values in a box beside the line, on the side where they fit.
    const QString text = historyMomentText(*moment, _chart.span());
    const QRectF area = _temperatures.area();
    // Measured in ample room with no flags, so the text breaks only at its own line ends; the box
    // is then padded and moved into place.
    QRectF box = fontMetrics().boundingRect(QRect(0, 0, 1000, 1000), 0, text).toRectF();
    box.adjust(-6, -4, 6, 4);
    box.moveTop(area.top() + 4);
    if (x + 10 + box.width() <= area.right())
        box.moveLeft(x + 10);
    else
        box.moveRight(x - 10);
    painter.setPen(QPen(paletteColor(Colors::GREY), 1));
    painter.setBrush(faded(paletteColor(Colors::DARK_GREY), 230));
    painter.drawRect(box);
    painter.setPen(white);
    // Takes off the same padding that was added above, which leaves the text exactly the room it
    // was measured to need.
    painter.drawText(box.adjusted(6, 4, -6, -4), 0, text);
}
