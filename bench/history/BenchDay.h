// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the history benchmarks share: a day at one tick a second whose readings move as a game's
// would, and the median of a few timed rounds.
#include "HistoryTypes.h"

#include <QElapsedTimer>
#include <algorithm>
#include <functional>
#include <vector>

namespace bench {

constexpr qint64 T0 = 1'799'020'800'000; // 2027-01-04 00:00:00 UTC
constexpr int DAY_TICKS = 24 * 60 * 60;

// The sample of a tick, every value present, in MODE.
inline HistorySample sampleAt(int tick, HistoryMode mode) {
    HistorySample sample{T0 + qint64(tick) * 1000, {}, mode, {40, 60}};
    sample.units = {HistoryReading{60 + tick % 30, 3000 + tick % 1000},
                    HistoryReading{50 + tick % 40, 2500 + tick % 900}};
    return sample;
}

// The median of ROUNDS runs of work, in microseconds.
inline double medianMicroseconds(int rounds, const std::function<void()>& work) {
    std::vector<double> times;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        work();
        times.push_back(double(timer.nsecsElapsed()) / 1000);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace bench
