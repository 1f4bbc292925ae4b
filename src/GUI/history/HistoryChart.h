// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "FanCurve.h"
#include "HistoryTypes.h"

#include <QPolygonF>
#include <QString>
#include <array>
#include <optional>
#include <vector>

class HistoryStore;

// The stretches of time the history view shows: the shorter from the samples, the day from the
// minutes.
enum class HistorySpan { TenMinutes, ThirtyMinutes, Day };
inline constexpr std::array<HistorySpan, 3> HISTORY_SPANS{
    HistorySpan::TenMinutes, HistorySpan::ThirtyMinutes, HistorySpan::Day};
constexpr qint64 historySpanMs(HistorySpan span) {
    constexpr qint64 minute = 60 * 1000;
    return span == HistorySpan::TenMinutes      ? 10 * minute
           : span == HistorySpan::ThirtyMinutes ? 30 * minute
                                                : 24 * 60 * minute;
}
QString historySpanName(HistorySpan span); // "10 minutes", "30 minutes", "24 hours"

enum class HistoryQuantity { Temperature, FanRpm };

// One sample, or one minute: a sample's reading is its own minimum, mean and maximum.
struct HistoryMoment {
    qint64 time = 0; // the sample's time, the minute's start
    std::array<std::optional<HistoryRange>, HISTORY_UNITS> temperature{};
    std::array<std::optional<HistoryRange>, HISTORY_UNITS> fanRpm{};
    HistoryMode mode = HistoryMode::Unknown;

    const std::optional<HistoryRange>& reading(HistoryQuantity quantity, int unit) const;
};

// A stretch of one mode.
struct HistoryModeSpan {
    qint64 from = 0;
    qint64 to = 0;
    HistoryMode mode = HistoryMode::Unknown;
    bool operator==(const HistoryModeSpan&) const = default;
};

// What the history view draws of a span ending now, in values (times in milliseconds since the
// epoch): taken from the store once per refresh, so that painting and hovering read no store.
class HistoryChart {
public:
    // Ten minutes with nothing kept, ending at the epoch.
    HistoryChart() = default;
    HistoryChart(const HistoryStore& store, HistorySpan span, qint64 now);

    HistorySpan span() const { return _span; }
    qint64 from() const { return _from; }
    qint64 to() const { return _to; }
    // How far apart the moments are: a tick, or a minute.
    qint64 step() const { return _step; }
    const std::vector<HistoryMoment>& moments() const { return _moments; }
    // The fail-safe's trips and resets and the device gone and back, oldest first.
    const std::vector<HistoryEvent>& marks() const { return _marks; }

    // The means as lines of (time, value), broken where a reading is absent or a moment missing.
    std::vector<QPolygonF> lines(HistoryQuantity quantity, int unit) const;
    // The day's minimum to maximum as closed shapes, broken as the lines are; none for the
    // shorter spans, whose samples have no spread.
    std::vector<QPolygonF> bands(HistoryQuantity quantity, int unit) const;
    // The modes in force, each stretch to where the next began; none where the mode is unknown
    // or moments are missing.
    std::vector<HistoryModeSpan> modeSpans() const;
    // The moment nearest TIME, if one is within WITHIN milliseconds of it.
    const HistoryMoment* momentAt(qint64 time, qint64 within) const;
    // The largest reading of QUANTITY over both units, if any.
    std::optional<int> highest(HistoryQuantity quantity) const;
    std::optional<int> lowest(HistoryQuantity quantity) const;

private:
    // Whether the moment after moment I follows it without one missing.
    bool followsOn(std::size_t i) const;

    HistorySpan _span = HistorySpan::TenMinutes;
    qint64 _from = -historySpanMs(HistorySpan::TenMinutes);
    qint64 _to = 0;
    qint64 _step = 1000;
    std::vector<HistoryMoment> _moments;
    std::vector<HistoryEvent> _marks;
};

// The moment's time and values as the view tells them: "12:34:05 Custom", then a line for each
// unit ("GPU 71 °C, 3200 RPM"; "no reading" for an absent one; the day's with its minimum and
// maximum).
QString historyMomentText(const HistoryMoment& moment, HistorySpan span);
QString historyModeName(HistoryMode mode); // "Balanced", "G mode", "Custom"; "" when unknown

// Where UNIT's fan (an index into HISTORY_UNIT_NAMES) ran in Custom since SINCE: (temperature,
// boost in force), each once, for the curve editor's cloud. Samples in the other modes are left
// out: there the firmware drives the fans, not the curve.
std::vector<FanCurve::Point> historyOperatingPoints(const HistoryStore& store, int unit,
                                                    qint64 since);
