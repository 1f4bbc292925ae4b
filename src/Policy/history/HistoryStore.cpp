// SPDX-License-Identifier: GPL-3.0-or-later
#include "HistoryStore.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Keeps samples, minutes and events in three rings, each ordered by time, with absent readings
// packed as reserved values. Each record first cuts away what lies after its time, then pushes,
// then drops what has grown too old; the binary searches behind the queries rely on the order this
// keeps. A sample also goes into the newest minute, whose means come from running sums held beside
// the ring. Those sums belong to the newest minute alone, and a flag tells when they must be
// rebuilt from its packed mean, as after a restore or a cut.
constexpr qint64 MINUTE_MS = 60 * 1000;
constexpr qint64 DAY_MS = 24 * 60 * MINUTE_MS;
constexpr qint16 NO_TEMPERATURE = std::numeric_limits<qint16>::min();
constexpr quint16 NO_RPM = std::numeric_limits<quint16>::max();
constexpr quint8 NO_BOOST = std::numeric_limits<quint8>::max();

// The minute a time falls in, also before the epoch.
qint64 minuteOf(qint64 time) {
    // Division truncates toward zero, so a negative remainder needs one less: -1 ms gives 0 - 1 =
    // -1, while -60000 ms has no remainder and stays -1.
    return time / MINUTE_MS - (time % MINUTE_MS < 0 ? 1 : 0);
}

// The range given must leave out the absent value, or a clamped reading would read back as
// missing: a fan speed of 70000 becomes 65534, never 65535.
template <typename T> T packed(std::optional<int> value, int lowest, int highest, T absent) {
    return value ? static_cast<T>(std::clamp(*value, lowest, highest)) : absent;
}
qint16 packedTemperature(std::optional<int> value) {
    return packed<qint16>(value, -HistoryStore::TEMPERATURE_LIMIT, HistoryStore::TEMPERATURE_LIMIT,
                          NO_TEMPERATURE);
}
quint16 packedRpm(std::optional<int> value) {
    return packed<quint16>(value, 0, NO_RPM - 1, NO_RPM);
}
quint8 packedBoost(std::optional<int> value) {
    return packed<quint8>(value, 0, NO_BOOST - 1, NO_BOOST);
}
template <typename T> std::optional<int> unpacked(T value, T absent) {
    return value == absent ? std::nullopt : std::optional<int>(value);
}

// The index of the first item of an ordered ring for which atOrAfter holds.
template <typename T, typename Predicate>
std::size_t firstWhere(const Ring<T>& ring, Predicate atOrAfter) {
    // Binary search, valid only if the predicate is false up to some item and true from there on.
    // The answer stays within low to high; when no item qualifies it is ring.size(), and the
    // callers' loops then do not run.
    std::size_t low = 0, high = ring.size();
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (atOrAfter(ring[middle]))
            high = middle;
        else
            low = middle + 1;
    }
    return low;
}

} // namespace

// The lower bound of 1 keeps the division from being by zero. _tickMs is declared before the
// rings, so it is set when _samples is sized: 1000 ms gives 1800 samples.
HistoryStore::HistoryStore(int tickMs)
    : _tickMs(std::max(tickMs, 1)), _samples(static_cast<std::size_t>(RECENT_MS / _tickMs)),
      _minutes(MINUTES_KEPT), _events(EVENTS_KEPT) {}

void HistoryStore::record(const HistorySample& sample) {
    PackedSample packedSample{sample.time, {}, {}, sample.mode};
    for (int unit = 0; unit < HISTORY_UNITS; ++unit) {
        packedSample.units[unit] = {packedTemperature(sample.units[unit].temperature),
                                    packedRpm(sample.units[unit].fanRpm)};
        packedSample.boost[unit] = packedBoost(sample.boost[unit]);
    }
    // Must precede the push: it removes later samples and one at the same time, so times in the
    // ring strictly rise and the newest minute is never after this sample's.
    cutBack(sample.time, true);
    _samples.push(packedSample);
    addToMinute(packedSample);
    dropOlderThan(sample.time);
}

void HistoryStore::recordEvent(const HistoryEvent& event) {
    // An event takes no sample's place, so a sample at the same time stays, as do earlier events
    // with that time.
    cutBack(event.time, false);
    _events.push(event);
    dropOlderThan(event.time);
}

void HistoryStore::restore(const std::vector<HistoryMinute>& minutes,
                           const std::vector<HistoryEvent>& events) {
    qint64 newest = std::numeric_limits<qint64>::min();
    // Comparing with the last one pushed skips duplicates and minutes that step back.
    for (const HistoryMinute& minute : minutes)
        if (_minutes.empty() || minute.minute > _minutes.back().minute) {
            _minutes.push(pack(minute));
            // A minute counts up to its last millisecond: minute 100 ends at 101 * 60000 - 1 =
            // 6059999, which minuteOf still puts in minute 100.
            newest = std::max(newest, (minute.minute + 1) * MINUTE_MS - 1);
        }
    for (const HistoryEvent& event : events)
        if (_events.empty() || event.time >= _events.back().time) {
            _events.push(event);
            newest = std::max(newest, event.time);
        }
    // Age is measured from the newest restored item, not from the present clock; with nothing
    // restored there is no such time, and subtracting a day from the lowest qint64 would overflow.
    if (newest != std::numeric_limits<qint64>::min())
        dropOlderThan(newest);
    // The file holds means but no sums, so the next sample in the newest minute has to rebuild
    // them.
    _sumsForNewestMinute = false;
}

void HistoryStore::cutBack(qint64 time, bool sampleAtTime) {
    while (!_samples.empty() &&
           (_samples.back().time > time || (sampleAtTime && _samples.back().time == time)))
        _samples.popBack();
    while (!_events.empty() && _events.back().time > time)
        _events.popBack();
    const qint64 minute = minuteOf(time);
    // Only whole minutes after the time go: at 125000 ms, minute 2 stays and minute 3 is dropped.
    // The sums belonged to the dropped minute, so they must not be used for the one that is now
    // newest.
    while (!_minutes.empty() && _minutes.back().minute > minute) {
        _minutes.popBack();
        _sumsForNewestMinute = false;
    }
}

// Each ring is oldest first, so dropping from the front can stop at the first item young enough.
// An item exactly at the limit goes: with minute 2000 as the newest, 560 is dropped and 561 to
// 2000 remain, 1440 minutes.
void HistoryStore::dropOlderThan(qint64 time) {
    while (!_samples.empty() && _samples.front().time <= time - RECENT_MS)
        _samples.popFront();
    while (!_minutes.empty() && _minutes.front().minute <= minuteOf(time) - MINUTES_KEPT)
        _minutes.popFront();
    while (!_events.empty() && _events.front().time <= time - DAY_MS)
        _events.popFront();
}

void HistoryStore::addToMinute(const PackedSample& sample) {
    const qint64 minute = minuteOf(sample.time);
    if (_minutes.empty() || _minutes.back().minute < minute) {
        PackedMinute fresh{static_cast<qint32>(minute), 0, {}, {}, {}, HistoryMode::Unknown};
        // Zero would count as a real reading, so every range starts out as absent.
        fresh.temperature.fill({NO_TEMPERATURE, NO_TEMPERATURE, NO_TEMPERATURE});
        fresh.fanRpm.fill({NO_RPM, NO_RPM, NO_RPM});
        _minutes.push(fresh);
        _sums = {};
        _sumsForNewestMinute = true;
    }
    PackedMinute& newest = _minutes.back();
    if (!_sumsForNewestMinute) {
        // A minute from the file: its mean weighs as many samples as it had.
        _sums = {};
        for (int unit = 0; unit < HISTORY_UNITS; ++unit) {
            // The minimum alone tells whether a range is present. The total is in the same unit as
            // the mean: 50.5 degrees over 10 samples is 505 * 10 = 5050, and a reading of 61 then
            // gives 5660 / 11, rounded to 515, or 51.5 degrees.
            if (newest.temperature[unit].minimum != NO_TEMPERATURE)
                _sums.temperature[unit] = {qint64(newest.temperature[unit].mean) * newest.samples,
                                           newest.samples};
            if (newest.fanRpm[unit].minimum != NO_RPM)
                _sums.fanRpm[unit] = {qint64(newest.fanRpm[unit].mean) * newest.samples,
                                      newest.samples};
        }
        _sumsForNewestMinute = true;
    }
    // Stops at 65535, since one more would wrap the count to 0.
    if (newest.samples < std::numeric_limits<quint16>::max())
        ++newest.samples;
    newest.mode = sample.mode;
    newest.boost = sample.boost;
    // scale: what the mean counts in (tenths for temperatures).
    const auto add = [](auto& range, Sum& sum, auto value, auto absent, int scale) {
        // An absent reading leaves range and sum alone, so the sum's count can be lower than the
        // minute's samples and a gap does not pull the mean down.
        if (value == absent)
            return;
        if (range.minimum == absent) {
            range.minimum = range.maximum = value;
        } else {
            range.minimum = std::min(range.minimum, value);
            range.maximum = std::max(range.maximum, value);
        }
        sum.total += qint64(value) * scale;
        ++sum.count;
        // The mean is worked out afresh from the total each time, so rounding errors do not build
        // up while the sums are kept. It fits its type because readings are clamped: 3000 degrees
        // in tenths is 30000, within a qint16.
        range.mean = static_cast<decltype(range.mean)>(
            std::llround(static_cast<double>(sum.total) / sum.count));
    };
    for (int unit = 0; unit < HISTORY_UNITS; ++unit) {
        add(newest.temperature[unit], _sums.temperature[unit], sample.units[unit].temperature,
            NO_TEMPERATURE, 10);
        add(newest.fanRpm[unit], _sums.fanRpm[unit], sample.units[unit].fanRpm, NO_RPM, 1);
    }
}

HistorySample HistoryStore::unpack(const PackedSample& sample) {
    HistorySample plain{sample.time, {}, sample.mode, {}};
    for (int unit = 0; unit < HISTORY_UNITS; ++unit) {
        plain.units[unit] = {unpacked(sample.units[unit].temperature, NO_TEMPERATURE),
                             unpacked(sample.units[unit].fanRpm, NO_RPM)};
        plain.boost[unit] = unpacked(sample.boost[unit], NO_BOOST);
    }
    return plain;
}

HistoryMinute HistoryStore::unpack(const PackedMinute& minute) {
    HistoryMinute plain{minute.minute, minute.samples, {}, minute.mode, {}};
    for (int unit = 0; unit < HISTORY_UNITS; ++unit) {
        const auto& temperature = minute.temperature[unit];
        // Testing the minimum is enough, as a range is written either whole or as absent
        // throughout. The stored tenths become degrees again here: 505 gives 50.5.
        if (temperature.minimum != NO_TEMPERATURE)
            plain.units[unit].temperature =
                HistoryRange{temperature.minimum, temperature.mean / 10.0, temperature.maximum};
        const auto& rpm = minute.fanRpm[unit];
        if (rpm.minimum != NO_RPM)
            plain.units[unit].fanRpm = HistoryRange{rpm.minimum, double(rpm.mean), rpm.maximum};
        plain.boost[unit] = unpacked(minute.boost[unit], NO_BOOST);
    }
    return plain;
}

HistoryStore::PackedMinute HistoryStore::pack(const HistoryMinute& minute) {
    PackedMinute packedMinute{static_cast<qint32>(minute.minute),
                              static_cast<quint16>(std::clamp(minute.samples, 1, int(NO_RPM))),
                              {},
                              {},
                              {},
                              minute.mode};
    for (int unit = 0; unit < HISTORY_UNITS; ++unit) {
        const auto& temperature = minute.units[unit].temperature;
        // The inverse of unpack for a mean given to a tenth: 50.5 is stored as 505. Clamping
        // happens on the long long, before the cast to 16 bits could wrap it.
        packedMinute.temperature[unit] =
            temperature ? PackedRange<qint16>{packedTemperature(temperature->minimum),
                                              static_cast<qint16>(std::clamp<long long>(
                                                  std::llround(temperature->mean * 10),
                                                  -TEMPERATURE_LIMIT * 10, TEMPERATURE_LIMIT * 10)),
                                              packedTemperature(temperature->maximum)}
                        : PackedRange<qint16>{NO_TEMPERATURE, NO_TEMPERATURE, NO_TEMPERATURE};
        const auto& rpm = minute.units[unit].fanRpm;
        packedMinute.fanRpm[unit] =
            rpm ? PackedRange<quint16>{packedRpm(rpm->minimum),
                                       packedRpm(int(std::clamp<long long>(std::llround(rpm->mean),
                                                                           0, NO_RPM - 1))),
                                       packedRpm(rpm->maximum)}
                : PackedRange<quint16>{NO_RPM, NO_RPM, NO_RPM};
        packedMinute.boost[unit] = packedBoost(minute.boost[unit]);
    }
    return packedMinute;
}

std::vector<HistorySample> HistoryStore::samplesSince(qint64 time) const {
    std::vector<HistorySample> found;
    // Finds the first sample in range and copies from there to the end, unpacked, so the result
    // keeps the ring's order and is empty when all samples are older.
    for (std::size_t i = firstWhere(_samples, [&](const auto& s) { return s.time >= time; });
         i < _samples.size(); ++i)
        found.push_back(unpack(_samples[i]));
    return found;
}

std::vector<HistoryMinute> HistoryStore::minutesSince(qint64 time) const {
    // A minute counts when any of it is at or after time.
    const qint64 minute = minuteOf(time);
    std::vector<HistoryMinute> found;
    for (std::size_t i = firstWhere(_minutes, [&](const auto& m) { return m.minute >= minute; });
         i < _minutes.size(); ++i)
        found.push_back(unpack(_minutes[i]));
    return found;
}

std::vector<HistoryEvent> HistoryStore::eventsSince(qint64 time) const {
    std::vector<HistoryEvent> found;
    // Events with equal times stand together, and the search stops at the first of them, so none
    // is missed.
    for (std::size_t i = firstWhere(_events, [&](const auto& e) { return e.time >= time; });
         i < _events.size(); ++i)
        found.push_back(_events[i]);
    return found;
}

std::size_t HistoryStore::storageBytes() const {
    // Counts capacity rather than size, so the figure is that of full rings however few items they
    // hold.
    return sizeof(*this) + _samples.capacity() * sizeof(PackedSample) +
           _minutes.capacity() * sizeof(PackedMinute) + _events.capacity() * sizeof(HistoryEvent);
}
