// SPDX-License-Identifier: GPL-3.0-or-later
// The history's costs on a full day at one tick a second: the bytes it keeps, the time a tick's
// record takes, and the day's CSV and file (made, and written with its flush to the disk). Each
// time is the median of several rounds; nothing is asserted.
#include "BenchDay.h"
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

using bench::DAY_TICKS;
using bench::T0;
constexpr int ROUNDS = 7;

HistorySample sampleAt(int tick) {
    return bench::sampleAt(tick, HistoryMode::Custom);
}

void fillDay(HistoryStore& store) {
    for (int tick = 0; tick < DAY_TICKS; ++tick)
        store.record(sampleAt(tick));
    for (int event = 0; event < HistoryStore::EVENTS_KEPT; ++event)
        store.recordEvent({T0 + qint64(DAY_TICKS) * 1000 - HistoryStore::EVENTS_KEPT + event,
                           HistoryEventKind::ModeChanged, HistoryMode::GMode,
                           HistoryOrigin::PowerSource});
}

double medianMicroseconds(const std::function<void()>& work) {
    return bench::medianMicroseconds(ROUNDS, work);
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
