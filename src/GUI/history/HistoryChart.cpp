// SPDX-License-Identifier: GPL-3.0-or-later
#include "HistoryChart.h"

#include "HistoryStore.h"

#include <QDateTime>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Copies one span of the history out of the store when constructed and answers from that copy what
// there is to draw and to point at. Samples and minutes both become moments with a minimum, mean
// and maximum, so the later steps treat them alike; only bands() asks for the day. Lines, bands
// and mode stretches share followsOn() to decide where a gap breaks them, and all rely on the
// moments being in time order. The free functions word spans, modes and single moments, and
// historyOperatingPoints() reads the store directly.
constexpr qint64 MINUTE_MS = 60 * 1000;

std::optional<HistoryRange> rangeOf(std::optional<int> reading) {
    if (!reading)
        return std::nullopt;
    // Minimum, mean and maximum are the same value: 71 becomes 71, 71.0 and 71.
    return HistoryRange{*reading, double(*reading), *reading};
}

QString unitName(int unit) {
    return QString::fromLatin1(HISTORY_UNIT_NAMES[unit]).toUpper();
}

// "71 °C", or for the day "71.2 °C (68 to 75)".
QString readingText(const HistoryRange& range, int decimals, const QString& unit, bool spread) {
    QString text = QStringLiteral("%1 %2").arg(range.mean, 0, 'f', decimals).arg(unit);
    if (spread)
        text += QStringLiteral(" (%1 to %2)").arg(range.minimum).arg(range.maximum);
    return text;
}

} // namespace

QString historySpanName(HistorySpan span) {
    switch (span) {
    case HistorySpan::TenMinutes:
        return QStringLiteral("10 minutes");
    case HistorySpan::ThirtyMinutes:
        return QStringLiteral("30 minutes");
    case HistorySpan::Day:
        return QStringLiteral("24 hours");
    }
    // Reached only by a value that is none of the enumerators. With no default case, the compiler
    // can warn when a new span is not handled above.
    return {};
}

QString historyModeName(HistoryMode mode) {
    switch (mode) {
    case HistoryMode::Unknown:
        return {};
    case HistoryMode::Balanced:
        return QStringLiteral("Balanced");
    case HistoryMode::GMode:
        return QStringLiteral("G mode");
    case HistoryMode::Custom:
        return QStringLiteral("Custom");
    }
    return {};
}

const std::optional<HistoryRange>& HistoryMoment::reading(HistoryQuantity quantity,
                                                          int unit) const {
    // The unit is not checked: it must be from 0 to HISTORY_UNITS - 1. The reference points into
    // this moment and lasts no longer than it.
    return quantity == HistoryQuantity::Temperature ? temperature[unit] : fanRpm[unit];
}

HistoryChart::HistoryChart(const HistoryStore& store, HistorySpan span, qint64 now)
    : _span(span), _from(now - historySpanMs(span)), _to(now) {
    if (span == HistorySpan::Day) {
        _step = MINUTE_MS;
        for (const HistoryMinute& minute : store.minutesSince(_from)) {
            // Stopping instead of skipping counts on the store giving its entries oldest first.
            // The minute is a count since the epoch, so it is scaled to milliseconds before it is
            // compared.
            if (minute.minute * MINUTE_MS > _to)
                break;
            HistoryMoment moment{minute.minute * MINUTE_MS, {}, {}, minute.mode};
            for (int unit = 0; unit < HISTORY_UNITS; ++unit) {
                moment.temperature[unit] = minute.units[unit].temperature;
                moment.fanRpm[unit] = minute.units[unit].fanRpm;
            }
            _moments.push_back(moment);
        }
    } else {
        // The step is the store's own tick, as followsOn() measures gaps against it; a fixed value
        // would break or bridge the lines at another tick.
        _step = store.tickMs();
        for (const HistorySample& sample : store.samplesSince(_from)) {
            if (sample.time > _to)
                break;
            HistoryMoment moment{sample.time, {}, {}, sample.mode};
            for (int unit = 0; unit < HISTORY_UNITS; ++unit) {
                moment.temperature[unit] = rangeOf(sample.units[unit].temperature);
                moment.fanRpm[unit] = rangeOf(sample.units[unit].fanRpm);
            }
            _moments.push_back(moment);
        }
    }
    // Mode changes are left out of the marks; modeSpans() gets the modes from the moments instead.
    for (const HistoryEvent& event : store.eventsSince(_from))
        if (event.time <= _to && event.kind != HistoryEventKind::ModeChanged)
            _marks.push_back(event);
}

// With a step of 1000 ms, moments 1500 ms apart still follow and 1501 ms apart do not. The last
// moment has no follower and gives false, which lines() and bands() need to close their last run.
bool HistoryChart::followsOn(std::size_t i) const {
    // A late tick is still the next one; a tick and a half apart, one is missing.
    return i + 1 < _moments.size() && _moments[i + 1].time - _moments[i].time <= _step * 3 / 2;
}

std::vector<QPolygonF> HistoryChart::lines(HistoryQuantity quantity, int unit) const {
    std::vector<QPolygonF> runs;
    QPolygonF run;
    for (std::size_t i = 0; i < _moments.size(); ++i) {
        if (const auto& reading = _moments[i].reading(quantity, unit))
            run.append(QPointF(double(_moments[i].time), reading->mean));
        // Closes the run at an absent reading or after the last moment before a gap, so no run is
        // left open after the loop. Readings 60, 61, none, 63 give two runs, the second of a
        // single point.
        if (!run.isEmpty() && (!_moments[i].reading(quantity, unit) || !followsOn(i))) {
            runs.push_back(run);
            run.clear();
        }
    }
    return runs;
}

std::vector<QPolygonF> HistoryChart::bands(HistoryQuantity quantity, int unit) const {
    std::vector<QPolygonF> shapes;
    if (_span != HistorySpan::Day)
        return shapes;
    QPolygonF upper;
    QPolygonF lower;
    for (std::size_t i = 0; i < _moments.size(); ++i) {
        const auto& reading = _moments[i].reading(quantity, unit);
        if (reading) {
            upper.append(QPointF(double(_moments[i].time), reading->maximum));
            // Prepending keeps the minima in reverse, so that joined to the maxima they form one
            // outline, out along the top and back along the bottom: maxima 75, 76 and minima 68,
            // 69 give 75, 76, 69, 68. In forward order the outline would cross itself.
            lower.prepend(QPointF(double(_moments[i].time), reading->minimum));
        }
        if (!upper.isEmpty() && (!reading || !followsOn(i))) {
            shapes.push_back(upper + lower);
            upper.clear();
            lower.clear();
        }
    }
    return shapes;
}

std::vector<HistoryModeSpan> HistoryChart::modeSpans() const {
    std::vector<HistoryModeSpan> spans;
    for (std::size_t i = 0; i < _moments.size(); ++i) {
        const HistoryMoment& moment = _moments[i];
        // Before a gap, a moment counts for one step only: with a step of 1000, one at 5000 whose
        // next is at 8000 ends at 6000.
        const qint64 end = followsOn(i) ? _moments[i + 1].time : moment.time + _step;
        if (moment.mode == HistoryMode::Unknown)
            continue;
        // Stretches join only when they touch exactly. That works because the end was copied from
        // the next moment's time; a gap or an unknown mode in between leaves the times unequal.
        if (!spans.empty() && spans.back().mode == moment.mode && spans.back().to == moment.time)
            spans.back().to = end;
        else
            spans.push_back({moment.time, end, moment.mode});
    }
    // Clipping waits until the joining is done, as that compares unclipped ends. The last moment's
    // extra step can reach past the end of the span.
    for (HistoryModeSpan& span : spans) {
        span.from = std::max(span.from, _from);
        span.to = std::min(span.to, _to);
    }
    return spans;
}

// Binary search finds the first moment at or after TIME; only that one and the one before it can
// be nearest. The pointer is into this chart's moments, so it must not outlive them.
const HistoryMoment* HistoryChart::momentAt(qint64 time, qint64 within) const {
    const auto after =
        std::lower_bound(_moments.begin(), _moments.end(), time,
                         [](const HistoryMoment& moment, qint64 t) { return moment.time < t; });
    const HistoryMoment* nearest = nullptr;
    // One more than the limit, so that the strict comparison below still accepts a moment exactly
    // WITHIN away.
    qint64 distance = within + 1;
    const auto consider = [&](auto moment) {
        if (const qint64 d = std::abs(moment->time - time); d < distance) {
            nearest = &*moment;
            distance = d;
        }
    };
    // The later moment is tried first and wins a tie: for 1500 between 1000 and 2000, the answer
    // is 2000.
    if (after != _moments.end())
        consider(after);
    if (after != _moments.begin())
        consider(std::prev(after));
    return nearest;
}

// Takes the maxima, not the means, so the result also covers the top of the day's bands. The seed
// is the smallest int, so any first reading replaces it.
std::optional<int> HistoryChart::highest(HistoryQuantity quantity) const {
    std::optional<int> found;
    for (const HistoryMoment& moment : _moments)
        for (int unit = 0; unit < HISTORY_UNITS; ++unit)
            if (const auto& reading = moment.reading(quantity, unit))
                found = std::max(found.value_or(std::numeric_limits<int>::min()), reading->maximum);
    return found;
}

// Mirrors highest() with the minima. A reading of 0 counts, as only an absent one is passed over.
std::optional<int> HistoryChart::lowest(HistoryQuantity quantity) const {
    std::optional<int> found;
    for (const HistoryMoment& moment : _moments)
        for (int unit = 0; unit < HISTORY_UNITS; ++unit)
            if (const auto& reading = moment.reading(quantity, unit))
                found = std::min(found.value_or(std::numeric_limits<int>::max()), reading->minimum);
    return found;
}

QString historyMomentText(const HistoryMoment& moment, HistorySpan span) {
    const bool day = span == HistorySpan::Day;
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(moment.time).toLocalTime();
    QStringList lines{time.toString(day ? QStringLiteral("HH:mm") : QStringLiteral("HH:mm:ss"))};
    // An unknown mode has an empty name, so the line then holds the time alone, without a trailing
    // comma.
    if (const QString mode = historyModeName(moment.mode); !mode.isEmpty())
        lines.front() += QStringLiteral(", ") + mode;
    for (int unit = 0; unit < HISTORY_UNITS; ++unit) {
        const auto& temperature = moment.temperature[unit];
        const auto& fan = moment.fanRpm[unit];
        // For the day a line reads like "GPU 71.2 °C (68 to 75), 3200 RPM (3100 to 3300)"; the
        // shorter spans show whole numbers without the spread.
        lines.append(
            QStringLiteral("%1 %2, %3")
                .arg(unitName(unit),
                     temperature ? readingText(*temperature, day ? 1 : 0, QStringLiteral("°C"), day)
                                 : QStringLiteral("no temperature"),
                     fan ? readingText(*fan, 0, QStringLiteral("RPM"), day)
                         : QStringLiteral("no fan speed")));
    }
    return lines.join('\n');
}

std::vector<FanCurve::Point> historyOperatingPoints(const HistoryStore& store, int unit,
                                                    qint64 since) {
    std::vector<FanCurve::Point> points;
    // The unit indexes the arrays of every sample below, so one out of range gives no points.
    if (unit < 0 || unit >= HISTORY_UNITS)
        return points;
    // A point needs both a temperature and a boost; a sample lacking either is skipped.
    for (const HistorySample& sample : store.samplesSince(since))
        if (sample.mode == HistoryMode::Custom && sample.units[unit].temperature &&
            sample.boost[unit])
            points.push_back({*sample.units[unit].temperature, *sample.boost[unit]});
    const auto order = [](const FanCurve::Point& a, const FanCurve::Point& b) {
        return std::pair(a.temperature, a.boost) < std::pair(b.temperature, b.boost);
    };
    // Sorting brings equal points together, which std::unique needs as it drops only neighbours:
    // (60,40), (50,30), (60,40) become (50,30), (60,40).
    std::sort(points.begin(), points.end(), order);
    points.erase(std::unique(points.begin(), points.end()), points.end());
    return points;
}
