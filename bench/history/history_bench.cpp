// SPDX-License-Identifier: GPL-3.0-or-later
// The history's costs on a full day at one tick a second: the bytes it keeps, the time a tick's
// record takes, and the day's CSV and file (made, and written with its flush to the disk). Each
// time is the median of several rounds; nothing is asserted.
#include "HistoryCsv.h"
#include "HistoryFile.h"
#include "HistoryFileFormat.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr qint64 T0 = 1'799'020'800'000; // 2027-01-04 00:00:00 UTC
constexpr int DAY_TICKS = 24 * 60 * 60;
constexpr int ROUNDS = 7;

// Readings that move as a game's would, every value present.
HistorySample sampleAt(int tick) {
    HistorySample sample{T0 + qint64(tick) * 1000, {}, HistoryMode::Custom, {40, 60}};
    sample.units = {HistoryReading{60 + tick % 30, 3000 + tick % 1000},
                    HistoryReading{50 + tick % 40, 2500 + tick % 900}};
    return sample;
}

void fillDay(HistoryStore& store) {
    for (int tick = 0; tick < DAY_TICKS; ++tick)
        store.record(sampleAt(tick));
    for (int event = 0; event < HistoryStore::EVENTS_KEPT; ++event)
        store.recordEvent({T0 + qint64(DAY_TICKS) * 1000 - HistoryStore::EVENTS_KEPT + event,
                           HistoryEventKind::ModeChanged, HistoryMode::GMode,
                           HistoryOrigin::PowerSource});
}

// The median of ROUNDS runs of work, in microseconds.
double medianMicroseconds(const std::function<void()>& work) {
    std::vector<double> times;
    for (int round = 0; round < ROUNDS; ++round) {
        QElapsedTimer timer;
        timer.start();
        work();
        times.push_back(double(timer.nsecsElapsed()) / 1000);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main() {
    HistoryStore store;
    fillDay(store);
    std::printf("store, full day at 1 s:     %zu bytes\n", store.storageBytes());

    const double dayMicroseconds = medianMicroseconds([] {
        HistoryStore fresh;
        for (int tick = 0; tick < DAY_TICKS; ++tick)
            fresh.record(sampleAt(tick));
    });
    std::printf("record, one tick:           %.3f us\n", dayMicroseconds / DAY_TICKS);

    const qint64 all = std::numeric_limits<qint64>::min();
    QByteArray csv;
    const double csvMicroseconds = medianMicroseconds([&] { csv = historyCsv(store, all); });
    std::printf("CSV, full day:              %lld bytes in %.0f us\n", (long long)csv.size(),
                csvMicroseconds);

    const QByteArray text = historyFileText({store.minutesSince(all), store.eventsSince(all)});
    QTemporaryDir folder;
    HistoryFile file(folder.path().toStdString());
    const double saveMicroseconds = medianMicroseconds([&] { file.save(store); });
    std::printf("file, full day:             %lld bytes, saved in %.0f us (flushed to %s)\n",
                (long long)text.size(), saveMicroseconds, qPrintable(folder.path()));
    return 0;
}
