// SPDX-License-Identifier: GPL-3.0-or-later
#include "FanCurve.h"

#include <QStringList>
#include <algorithm>

namespace {

// Decimal digits only, as the curve's text writes them, and few enough for any int.
constexpr qsizetype MAX_DIGITS = 9;
// Nine digits reach at most 999999999, so toInt() cannot overflow. Leading zeros pass, so "007"
// gives 7. The explicit range is narrower than QChar::isDigit(), which also takes the digits of
// other scripts.
std::optional<int> wholeNumber(QStringView text) {
    if (text.isEmpty() || text.size() > MAX_DIGITS ||
        !std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return std::nullopt;
    return text.toInt();
}

// Shared by fromPoints() and parse(), so that a wrong count reads the same whether it is found
// before or after the points are read.
QString countReason(qsizetype count) {
    return QStringLiteral("it has %1; a curve has %2 to %3")
        .arg(count == 1 ? QStringLiteral("1 point") : QStringLiteral("%1 points").arg(count))
        .arg(FanCurve::MIN_POINTS)
        .arg(FanCurve::MAX_POINTS);
}

} // namespace

// Checks the points from the first on and stops at the first rule broken, a point's own ranges
// before its order after the previous one. "40:20,50:20" passes, while "40:20,40:30" is refused at
// point 2 for its temperature.
std::optional<FanCurve> FanCurve::fromPoints(std::vector<Point> points, QString* reason) {
    const auto refuse = [reason](const QString& why) {
        if (reason)
            *reason = why;
        return std::nullopt;
    };
    // boostAt() reads the front and back points without a check, so it depends on this minimum.
    if (points.size() < MIN_POINTS || points.size() > MAX_POINTS)
        return refuse(countReason(qsizetype(points.size())));
    for (std::size_t i = 0; i < points.size(); ++i) {
        const Point& point = points[i];
        const QString which = QStringLiteral("point %1").arg(i + 1);
        if (point.temperature < MIN_TEMPERATURE || point.temperature > MAX_TEMPERATURE)
            return refuse(QStringLiteral("%1's temperature %2 °C is outside %3 to %4")
                              .arg(which)
                              .arg(point.temperature)
                              .arg(MIN_TEMPERATURE)
                              .arg(MAX_TEMPERATURE));
        if (point.boost < MIN_BOOST || point.boost > MAX_BOOST)
            return refuse(QStringLiteral("%1's boost %2 % is outside %3 to %4")
                              .arg(which)
                              .arg(point.boost)
                              .arg(MIN_BOOST)
                              .arg(MAX_BOOST));
        if (i == 0)
            continue;
        const Point& before = points[i - 1];
        // Equal temperatures are refused too: boostAt() divides by the difference between
        // neighbours, which must not be zero.
        if (point.temperature <= before.temperature)
            return refuse(QStringLiteral("%1's temperature %2 °C is not above the %3 °C before it")
                              .arg(which)
                              .arg(point.temperature)
                              .arg(before.temperature));
        // Equal boosts are allowed and make a flat stretch.
        if (point.boost < before.boost)
            return refuse(QStringLiteral("%1's boost %2 % is below the %3 % before it")
                              .arg(which)
                              .arg(point.boost)
                              .arg(before.boost));
    }
    return FanCurve(std::move(points));
}

std::optional<FanCurve> FanCurve::parse(const QString& text, QString* reason) {
    // Splitting an empty text gives one empty part, which would otherwise be reported as a
    // malformed point 1.
    if (text.isEmpty()) {
        if (reason)
            *reason = QStringLiteral("it is empty");
        return std::nullopt;
    }
    // Counted before splitting, so that a stored value of megabytes costs no list of its parts.
    if (const qsizetype count = text.count(u',') + 1; count > MAX_POINTS) {
        if (reason)
            *reason = countReason(count);
        return std::nullopt;
    }
    std::vector<Point> points;
    const QStringList parts = text.split(u',');
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QStringList fields = parts[i].split(u':');
        // A part without exactly one colon gets 0 for both values, so that fields[1] is not read
        // where it does not exist; the size test below is what refuses the part.
        const std::optional<int> temperature = fields.size() == 2 ? wholeNumber(fields[0]) : 0;
        const std::optional<int> boost = fields.size() == 2 ? wholeNumber(fields[1]) : 0;
        if (fields.size() != 2 || !temperature || !boost) {
            if (reason)
                *reason =
                    QStringLiteral("point %1 \"%2\" is not TEMPERATURE:BOOST in whole numbers")
                        .arg(i + 1)
                        .arg(parts[i]);
            return std::nullopt;
        }
        points.push_back({*temperature, *boost});
    }
    // The loop has only judged the form of each point. A lone "40:20" gets this far and is refused
    // here for its count, as are values out of range or out of order.
    return fromPoints(std::move(points), reason);
}

// Picks by position, so a change in the order of startingCurves() also changes the default curve.
FanCurve FanCurve::defaultCurve() {
    return startingCurves()[1].curve;
}

int FanCurve::boostAt(int temperature) const {
    if (temperature <= _points.front().temperature)
        return _points.front().boost;
    if (temperature >= _points.back().temperature)
        return _points.back().boost;
    // The two returns above leave a temperature strictly between the ends, so a point above it
    // exists and is not the first: both above and above - 1 can be dereferenced.
    const auto above = std::find_if(_points.begin(), _points.end(), [temperature](const Point& p) {
        return p.temperature > temperature;
    });
    const Point& low = *(above - 1);
    const Point& high = *above;
    // All terms are whole and not negative: (2 * rise * run + span) / (2 * span) rounds half up.
    const int span = high.temperature - low.temperature;
    // Multiplied before any division, so that no fraction is lost until the final rounding.
    const int rise = (high.boost - low.boost) * (temperature - low.temperature);
    // At 64 °C between 60:40 and 75:80 the span is 15 and the rise 40 * 4 = 160, so (320 + 15) /
    // 30 gives 11 and the boost is 51, where the exact value is about 50.67.
    return low.boost + (2 * rise + span) / (2 * span);
}

QString FanCurve::text() const {
    QStringList parts;
    for (const Point& point : _points)
        parts.append(QStringLiteral("%1:%2").arg(point.temperature).arg(point.boost));
    return parts.join(u',');
}

// Builds the result with the private constructor, which checks nothing, so the clamping below is
// what keeps the curve's rules. An index outside the curve returns the curve unchanged.
FanCurve FanCurve::withPointMoved(int index, Point to) const {
    if (index < 0 || index >= int(_points.size()))
        return *this;
    const bool first = index == 0;
    const bool last = index + 1 == int(_points.size());
    // The step of one degree keeps temperatures strictly increasing, while boosts may equal a
    // neighbour's. In 40:20,60:40,75:80,85:120, moving the second point to 90:10 gives 74:20. The
    // point's present values lie within these limits, so the low one never exceeds the high one,
    // as std::clamp requires.
    const int lowTemperature = first ? MIN_TEMPERATURE : _points[index - 1].temperature + 1;
    const int highTemperature = last ? MAX_TEMPERATURE : _points[index + 1].temperature - 1;
    const int lowBoost = first ? MIN_BOOST : _points[index - 1].boost;
    const int highBoost = last ? MAX_BOOST : _points[index + 1].boost;
    std::vector<Point> points = _points;
    points[index] = {std::clamp(to.temperature, lowTemperature, highTemperature),
                     std::clamp(to.boost, lowBoost, highBoost)};
    return FanCurve(std::move(points));
}

std::optional<FanCurve> FanCurve::withPointAdded(Point point) const {
    if (_points.size() >= MAX_POINTS || point.temperature < MIN_TEMPERATURE ||
        point.temperature > MAX_TEMPERATURE)
        return std::nullopt;
    // Finds the first point at or above the new temperature: either the one that already holds it,
    // or the one to insert before. The end means that the new point becomes the last.
    const auto at = std::find_if(_points.begin(), _points.end(), [&point](const Point& p) {
        return p.temperature >= point.temperature;
    });
    if (at != _points.end() && at->temperature == point.temperature)
        return std::nullopt;
    // Adding 50:90 between 40:20 and 60:40 gives 50:40, since the boost may not pass the next
    // point's.
    const int lowBoost = at == _points.begin() ? MIN_BOOST : (at - 1)->boost;
    const int highBoost = at == _points.end() ? MAX_BOOST : at->boost;
    std::vector<Point> points = _points;
    // The iterator belongs to _points, so it is turned into an offset before it is used on the
    // copy.
    points.insert(points.begin() + (at - _points.begin()),
                  {point.temperature, std::clamp(point.boost, lowBoost, highBoost)});
    return FanCurve(std::move(points));
}

// Taking a point out cannot break the order of the others, so only the count and the index need a
// check.
std::optional<FanCurve> FanCurve::withPointRemoved(int index) const {
    if (_points.size() <= MIN_POINTS || index < 0 || index >= int(_points.size()))
        return std::nullopt;
    std::vector<Point> points = _points;
    points.erase(points.begin() + index);
    return FanCurve(std::move(points));
}

// The list is built once, at the first call. Each parse result is dereferenced without a test, so
// every text here must be a valid curve.
const std::vector<StartingCurve>& startingCurves() {
    // Quiet stays low until the machine is warm; Cool is well up early and full by 75 °C.
    static const std::vector<StartingCurve> curves = {
        {QStringLiteral("Quiet"), *FanCurve::parse(QStringLiteral("50:0,65:20,75:50,85:100"))},
        {QStringLiteral("Balanced"), *FanCurve::parse(QStringLiteral("40:20,60:40,75:80,85:120"))},
        {QStringLiteral("Cool"), *FanCurve::parse(QStringLiteral("35:40,50:60,65:90,75:120"))},
    };
    return curves;
}
