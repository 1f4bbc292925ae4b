// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "HistoryTypes.h"
#include "Ring.h"

#include <cstddef>
#include <vector>

// What the machine did: the last 30 minutes sample by sample, the last 24 hours minute by minute
// (smallest, mean and largest reading), and the events of those 24 hours (at most EVENTS_KEPT).
// Every time is the caller's wall clock; the store keeps them in order. A tick that did not come
// leaves a gap, never a copy. A time before the newest kept one (the clock set back) cuts the
// store back to it: samples at or after it, events and minutes after it, go, since against the
// clock they have not happened yet; the minute of that time keeps what it had. Readings are kept
// in 16 bits: temperatures within +-TEMPERATURE_LIMIT, fan speeds up to 65534 RPM and boosts up to
// 254 %, a reading beyond them as its limit. Storage is taken once, at construction.
class HistoryStore {
public:
    static constexpr qint64 RECENT_MS = 30 * 60 * 1000;
    static constexpr int MINUTES_KEPT = 24 * 60;
    static constexpr int EVENTS_KEPT = 1000;
    static constexpr int TEMPERATURE_LIMIT = 3000;

    // tickMs: the period of the samples, which sizes the recent ring.
    explicit HistoryStore(int tickMs = 1000);

    // The period of the samples: two further apart have a tick missed between them.
    int tickMs() const { return _tickMs; }

    void record(const HistorySample& sample);
    void recordEvent(const HistoryEvent& event);
    // What the file kept, oldest first, into a store that has recorded nothing yet; minutes and
    // events of more than a day before the newest, or out of order, are left out.
    void restore(const std::vector<HistoryMinute>& minutes,
                 const std::vector<HistoryEvent>& events);

    // Each at or after time (milliseconds since the epoch), oldest first. The minute of the
    // newest sample is among the minutes, so far as it has gone.
    std::vector<HistorySample> samplesSince(qint64 time) const;
    std::vector<HistoryMinute> minutesSince(qint64 time) const;
    std::vector<HistoryEvent> eventsSince(qint64 time) const;

    // The bytes that the kept samples, minutes and events take, full.
    std::size_t storageBytes() const;

private:
    struct PackedReading {
        qint16 temperature;
        quint16 fanRpm;
    };
    struct PackedSample {
        qint64 time;
        std::array<PackedReading, HISTORY_UNITS> units;
        std::array<quint8, HISTORY_UNITS> boost;
        HistoryMode mode;
    };
    // The mean in tenths of a degree for temperatures, whole for fan speeds.
    template <typename T> struct PackedRange {
        T minimum;
        T mean;
        T maximum;
    };
    struct PackedMinute {
        qint32 minute;
        quint16 samples;
        std::array<PackedRange<qint16>, HISTORY_UNITS> temperature;
        std::array<PackedRange<quint16>, HISTORY_UNITS> fanRpm;
        std::array<quint8, HISTORY_UNITS> boost;
        HistoryMode mode;
    };
    // The sums behind the newest minute's means.
    struct Sum {
        qint64 total = 0;
        int count = 0;
    };
    struct MinuteSums {
        std::array<Sum, HISTORY_UNITS> temperature{};
        std::array<Sum, HISTORY_UNITS> fanRpm{};
    };

    // Drops what comes after time; a sample at time too when one takes its place.
    void cutBack(qint64 time, bool sampleAtTime);
    void dropOlderThan(qint64 time);
    void addToMinute(const PackedSample& sample);
    void pushEvent(const HistoryEvent& event);
    static HistorySample unpack(const PackedSample& sample);
    static HistoryMinute unpack(const PackedMinute& minute);
    static PackedMinute pack(const HistoryMinute& minute);

    int _tickMs;
    Ring<PackedSample> _samples;
    Ring<PackedMinute> _minutes;
    Ring<HistoryEvent> _events;
    MinuteSums _sums;
    bool _sumsForNewestMinute = false; // false for a minute restored from the file
};
