// SPDX-License-Identifier: GPL-3.0-or-later
// The history in memory: the recent samples, the day's minutes and the events, as traces of
// samples with the wall time under the test's control; and their CSV.
#include "HistoryCsv.h"
#include "HistoryStore.h"

#include <QDateTime>
#include <QTest>

namespace {

// 2027-01-04 00:00:00 UTC, the start of a minute.
const qint64 T0 = QDateTime(QDate(2027, 1, 4), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
// Sample and event times are in milliseconds since the epoch, so these two constants are
// milliseconds as well.
constexpr qint64 SECOND = 1000;
constexpr qint64 MINUTE = 60 * SECOND;
// Stands for an absent reading in a trace, so a trace cannot carry a real reading of -1. Other
// negatives, such as the -3 and -5000 of the limits row, pass through as readings.
constexpr int NONE = -1; // no reading

std::optional<int> reading(int value) {
    return value == NONE ? std::nullopt : std::optional<int>(value);
}

// One tick of a trace: seconds after T0, the GPU's and CPU's temperature and fan speed.
struct Tick {
    double seconds;
    // The defaults let a row give only what it is about: Tick{300} still yields a full sample,
    // which shows as 60/60.0/60 and 3000/3000/3000 in the minute's text.
    int gpuTemperature = 60;
    int gpuRpm = 3000;
    int cpuTemperature = 50;
    int cpuRpm = 2000;
};
using Trace = QList<Tick>;

HistorySample sample(const Tick& tick) {
    HistorySample made;
    made.time = T0 + qint64(tick.seconds * SECOND);
    // The GPU comes first, then the CPU. minuteText pairs the same indexes with
    // HISTORY_UNIT_NAMES, so swapping them here would put the readings under the wrong name.
    made.units = {HistoryReading{reading(tick.gpuTemperature), reading(tick.gpuRpm)},
                  HistoryReading{reading(tick.cpuTemperature), reading(tick.cpuRpm)}};
    made.mode = HistoryMode::Custom;
    // One boost is set and the other absent, so that trace() and csv() can tell an absent boost
    // from a zero.
    made.boost = {40, std::nullopt};
    return made;
}

// The seconds after T0 of what the store keeps.
QList<double> sampleSeconds(const HistoryStore& store) {
    QList<double> seconds;
    // The lowest time there is asks for all samples kept, so what is missing from the result was
    // dropped by the store and not filtered out by the query.
    for (const HistorySample& kept : store.samplesSince(std::numeric_limits<qint64>::min()))
        seconds.append(double(kept.time - T0) / SECOND);
    return seconds;
}

// A minute as text: "M+0 n=3 gpu 60/62.0/65 3000/3133/3300 cpu -", minutes after T0's.
QString minuteText(const HistoryMinute& minute) {
    // A HistoryMinute counts whole minutes since the epoch, not milliseconds. T0 is the start of a
    // minute, so the division is exact and its own minute reads M+0.
    QString text = QStringLiteral("M+%1 n=%2").arg(minute.minute - T0 / MINUTE).arg(minute.samples);
    const auto range = [](const std::optional<HistoryRange>& r, int decimals) {
        return r ? QStringLiteral("%1/%2/%3")
                       .arg(r->minimum)
                       .arg(r->mean, 0, 'f', decimals)
                       .arg(r->maximum)
                 : QStringLiteral("-");
    };
    for (int unit = 0; unit < HISTORY_UNITS; ++unit)
        text += QStringLiteral(" %1 %2 %3")
                    .arg(HISTORY_UNIT_NAMES[unit], range(minute.units[unit].temperature, 1),
                         range(minute.units[unit].fanRpm, 0));
    return text;
}
QStringList minuteTexts(const HistoryStore& store) {
    QStringList texts;
    for (const HistoryMinute& minute : store.minutesSince(std::numeric_limits<qint64>::min()))
        texts.append(minuteText(minute));
    return texts;
}

// Mode and origin stay Unknown and None, which the CSV writes as empty fields, as in the
// device-gone row of csv().
HistoryEvent eventAt(double seconds, HistoryEventKind kind = HistoryEventKind::FailSafeTripped) {
    return {T0 + qint64(seconds * SECOND), kind, HistoryMode::Unknown, HistoryOrigin::None};
}

} // namespace

// Qt Test runs each private slot as a test, once for each row that its _data slot adds. Each test
// builds its own HistoryStore, so no history passes from one to another.
class TestHistory : public QObject {
    Q_OBJECT

private slots:
    void trace_data() {
        QTest::addColumn<int>("tickMs");
        QTest::addColumn<Trace>("trace");
        QTest::addColumn<QList<double>>("kept");
        QTest::addColumn<QStringList>("minutes");
        // The means are rounded only in the text: (60 + 61 + 66) / 3 = 62.33 reads 62.3, and 9400
        // / 3 rpm reads 3133.
        QTest::newRow("a minute's readings give its smallest, mean and largest")
            << 1000
            << Trace{{0, 60, 3000, 50, 2000}, {1, 61, 3100, 50, 2000}, {2, 66, 3300, 51, 2001}}
            << QList<double>{0, 1, 2}
            << QStringList{"M+0 n=3 gpu 60/62.3/66 3000/3133/3300 cpu 50/50.3/51 2000/2000/2001"};
        // n counts ticks, not readings: three ticks, but the GPU's mean temperature is (60 + 70) /
        // 2 = 65 and its fan speed rests on a single reading.
        QTest::newRow("an absent reading counts in neither its minute's least, mean nor most")
            << 1000 << Trace{{0, 60, NONE}, {1, NONE, NONE}, {2, 70, 3000}}
            << QList<double>{0, 1, 2}
            << QStringList{"M+0 n=3 gpu 60/65.0/70 3000/3000/3000 cpu 50/50.0/50 2000/2000/2000"};
        QTest::newRow("a unit without a reading all minute has none for it")
            << 1000 << Trace{{0, 60, 3000, NONE, NONE}, {1, 60, 3000, NONE, NONE}}
            << QList<double>{0, 1} << QStringList{"M+0 n=2 gpu 60/60.0/60 3000/3000/3000 cpu - -"};
        // The mean tells the two apart: (60 + 62 + 70) / 3 = 64.0, while filling seconds 2 and 3
        // with copies of 62 would give n=5 and 63.2.
        QTest::newRow("a missed tick is a gap, not a copy")
            << 1000 << Trace{{0, 60}, {1, 62}, {4, 70}} << QList<double>{0, 1, 4}
            << QStringList{"M+0 n=3 gpu 60/64.0/70 3000/3000/3000 cpu 50/50.0/50 2000/2000/2000"};
        QTest::newRow("ticks on both sides of a minute's end go to their own minutes")
            << 1000 << Trace{{59, 60}, {60, 70}, {61, 72}} << QList<double>{59, 60, 61}
            << QStringList{"M+0 n=1 gpu 60/60.0/60 3000/3000/3000 cpu 50/50.0/50 2000/2000/2000",
                           "M+1 n=2 gpu 70/71.0/72 3000/3000/3000 cpu 50/50.0/50 2000/2000/2000"};
        QTest::newRow("minutes without a tick are missing, not empty")
            << 1000 << Trace{{0}, {300}} << QList<double>{0, 300}
            << QStringList{"M+0 n=1 gpu 60/60.0/60 3000/3000/3000 cpu 50/50.0/50 2000/2000/2000",
                           "M+5 n=1 gpu 60/60.0/60 3000/3000/3000 cpu 50/50.0/50 2000/2000/2000"};
        // At one tick a minute the ring holds 30, and wraps around.
        Trace hourly;
        QList<double> lastThirty;
        // 35 ticks, minutes 0 to 34, go into a ring of 30, so the first five are overwritten and
        // minutes 5 to 34 remain.
        for (int minute = 0; minute < 35; ++minute) {
            hourly.append(Tick{minute * 60.0});
            if (minute >= 5)
                lastThirty.append(minute * 60.0);
        }
        // The empty list of minutes means that trace() does not check them for this row.
        QTest::newRow("the full ring wraps around, keeping the last 30 minutes")
            << 60000 << hourly << lastThirty << QStringList{};
        // At second 1801 the sample of second 0 is 1801 seconds old and goes, while that of second
        // 2 is 1799 seconds old and stays. Three samples do not fill a ring meant for one a
        // second, so only their age can drop them.
        QTest::newRow("samples older than 30 minutes go even with room in the ring")
            << 1000 << Trace{{0}, {2}, {1801}} << QList<double>{2, 1801} << QStringList{};
        // The tick at 71 comes after the one at 130, so the sample at 130 and its minute M+2 go.
        // Minute M+1 keeps its earlier reading and goes on: (80 + 61) / 2 = 70.5.
        QTest::newRow("the clock set back drops the samples after it, and their minutes")
            << 1000 << Trace{{10, 60}, {70, 80}, {130, 90}, {71, 61}} << QList<double>{10, 70, 71}
            << QStringList{"M+0 n=1 gpu 60/60.0/60 3000/3000/3000 cpu 50/50.0/50 2000/2000/2000",
                           "M+1 n=2 gpu 61/70.5/80 3000/3000/3000 cpu 50/50.0/50 2000/2000/2000"};
        // Only the sample is replaced. The minute has already counted the first tick at second 1
        // and counts the second too, hence n=3 and (60 + 70 + 64) / 3 = 64.7.
        QTest::newRow("a tick at the same time as the last takes its place")
            << 1000 << Trace{{0, 60}, {1, 70}, {1, 64}} << QList<double>{0, 1}
            << QStringList{"M+0 n=3 gpu 60/64.7/70 3000/3000/3000 cpu 50/50.0/50 2000/2000/2000"};
        // Temperatures are held within -3000 to 3000 and fan speeds within 0 to 65534; a reading
        // out of range stays a reading and does not become an absent one.
        QTest::newRow("readings beyond 16 bits are kept at their limits")
            << 1000 << Trace{{0, 5000, 70000, -5000, -3}} << QList<double>{0}
            << QStringList{"M+0 n=1 gpu 3000/3000.0/3000 65534/65534/65534 cpu "
                           "-3000/-3000.0/-3000 0/0/0"};
    }
    void trace() {
        QFETCH(int, tickMs);
        QFETCH(Trace, trace);
        QFETCH(QList<double>, kept);
        QFETCH(QStringList, minutes);
        HistoryStore store(tickMs);
        for (const Tick& tick : trace)
            store.record(sample(tick));
        QCOMPARE(sampleSeconds(store), kept);
        if (!minutes.isEmpty())
            QCOMPARE(minuteTexts(store), minutes);
        // What went in comes out, the mode and boosts too.
        const HistorySample newest = store.samplesSince(0).back();
        // Every sample of a trace has the same mode and boosts, so looking at the newest is
        // enough. No row may leave the store empty, as back() needs a sample.
        QCOMPARE(newest.mode, HistoryMode::Custom);
        QCOMPARE(newest.boost, (std::array<std::optional<int>, HISTORY_UNITS>{40, std::nullopt}));
    }

    // A day of minutes, and no more, whatever the rate of the ticks.
    void dayOfMinutes() {
        HistoryStore store(60000);
        // The <= records one minute more than is kept, so T0's own minute must fall out and the
        // next one become the oldest.
        for (int minute = 0; minute <= HistoryStore::MINUTES_KEPT; ++minute)
            store.record(sample({minute * 60.0}));
        const std::vector<HistoryMinute> minutes = store.minutesSince(0);
        QCOMPARE(minutes.size(), std::size_t(HistoryStore::MINUTES_KEPT));
        QCOMPARE(minutes.front().minute, T0 / MINUTE + 1);
        // The time asked for is the last millisecond of minute 1439. That minute counts although
        // it began earlier, and with minute 1440 it makes two.
        QCOMPARE(store.minutesSince(T0 + 1440 * MINUTE - 1).size(), std::size_t(2));
    }

    // A minute from the file that a restart comes back into goes on, its mean weighed by the
    // samples it had.
    void restoredMinuteGoesOn() {
        HistoryStore before;
        for (const Tick& tick : Trace{{0, 60}, {1, 60}, {2, 60}})
            before.record(sample(tick));
        // The event is earlier than the tick recorded after the restore; a later one would be
        // dropped as lying after a clock set back.
        before.recordEvent(eventAt(2));
        HistoryStore after;
        after.restore(before.minutesSince(0), before.eventsSince(0));
        // Weighed by samples, the mean is (3 * 60 + 64) / 4 = 61.0; averaging the old mean with
        // the new reading would give 62.0.
        after.record(sample({3, 64}));
        QCOMPARE(
            minuteTexts(after),
            QStringList{"M+0 n=4 gpu 60/61.0/64 3000/3000/3000 cpu 50/50.0/50 2000/2000/2000"});
        QCOMPARE(after.eventsSince(0), before.eventsSince(0));
        // Only minutes and events are restored, so the samples start afresh with the new tick.
        QCOMPARE(sampleSeconds(after), QList<double>{3});
    }

    void events_data() {
        QTest::addColumn<QList<double>>("events"); // seconds after T0
        QTest::addColumn<double>("sampleAt");      // a tick after them; NAN for none
        QTest::addColumn<QList<double>>("kept");
        QList<double> many;
        for (int i = 0; i < HistoryStore::EVENTS_KEPT + 5; ++i)
            many.append(i);
        // The events are one second apart, so the five oldest go because of their number and not
        // their age.
        QTest::newRow("no more than EVENTS_KEPT, the newest") << many << double(NAN) << many.mid(5);
        // An event exactly 86400 seconds older than the newest is already too old.
        QTest::newRow("none older than a day")
            << QList<double>{0, 10, 86400} << double(NAN) << QList<double>{10, 86400};
        QTest::newRow("events at the same time are all kept")
            << QList<double>{5, 5, 5} << double(NAN) << QList<double>{5, 5, 5};
        // A tick, not only an event, shows that the clock was set back: the one at 5 drops the
        // event at 9 and keeps the one at 5.
        QTest::newRow("the clock set back drops the events after it, not one at its time")
            << QList<double>{1, 5, 9} << 5.0 << QList<double>{1, 5};
        QTest::newRow("an event before the newest drops those after it")
            << QList<double>{1, 5, 9, 3} << double(NAN) << QList<double>{1, 3};
    }
    void events() {
        QFETCH(QList<double>, events);
        QFETCH(double, sampleAt);
        QFETCH(QList<double>, kept);
        HistoryStore store;
        for (double seconds : events)
            store.recordEvent(eventAt(seconds));
        // NaN is unequal even to itself, so a plain comparison with NAN could not recognise the
        // rows without a tick.
        if (!std::isnan(sampleAt))
            store.record(sample({sampleAt}));
        QList<double> found;
        for (const HistoryEvent& each : store.eventsSince(0))
            found.append(double(each.time - T0) / SECOND);
        QCOMPARE(found, kept);
    }

    // A day at one tick a second, full, in a few hundred kilobytes (bench/ prints the figure).
    void compact() { QVERIFY(HistoryStore(1000).storageBytes() < 200 * 1024); }

    // Minutes before the first kept sample, then samples, with the events in their place.
    void csv() {
        HistoryStore store;
        store.record(sample({0, 60, 3000, 50, 2000}));
        store.record(sample({1, 62, 3100, 50, 2000}));
        // 31 minutes on: the first two samples are gone, their minute is kept.
        store.record(sample({1860, NONE, NONE, 55, 2100}));
        // It has the same time as the sample before it, and the CSV must list it after that
        // sample.
        store.recordEvent({T0 + 1860 * SECOND, HistoryEventKind::ModeChanged, HistoryMode::GMode,
                           HistoryOrigin::GKey});
        store.record(sample({1861, 70, 4000, NONE, NONE}));
        // The half second is cut off in the CSV, where this event reads 00:31:01 like the sample
        // before it.
        store.recordEvent(eventAt(1861.5, HistoryEventKind::DeviceGone));
        // A minute's row fills the mean, min and max columns, a sample's row only the first of
        // each three. Minute M+31 has no row of its own, as its samples are still there.
        const QByteArray expected =
            "time,record,mode,origin,gpu_temperature,gpu_temperature_min,gpu_temperature_max,"
            "gpu_fan_rpm,gpu_fan_rpm_min,gpu_fan_rpm_max,cpu_temperature,cpu_temperature_min,"
            "cpu_temperature_max,cpu_fan_rpm,cpu_fan_rpm_min,cpu_fan_rpm_max,gpu_fan_boost,"
            "cpu_fan_boost\n"
            "2027-01-04T00:00:00Z,minute,custom,,61.0,60,62,3050,3000,3100,50.0,50,50,2000,2000,"
            "2000,40,\n"
            "2027-01-04T00:31:00Z,sample,custom,,,,,,,,55,,,2100,,,40,\n"
            "2027-01-04T00:31:00Z,mode,g-mode,g-key,,,,,,,,,,,,,,\n"
            "2027-01-04T00:31:01Z,sample,custom,,70,,,4000,,,,,,,,,40,\n"
            "2027-01-04T00:31:01Z,device-gone,,,,,,,,,,,,,,,,\n";
        const QByteArray csv = historyCsv(store, 0);
        QCOMPARE(csv, expected);
        // Every row has the header's fields.
        for (const QByteArray& line : csv.trimmed().split('\n'))
            QCOMPARE(line.count(','), 17);
        // Since a time: what is at or after it only.
        QCOMPARE(historyCsv(store, T0 + 1861 * SECOND),
                 expected.left(expected.indexOf('\n') + 1) +
                     expected.mid(expected.indexOf("2027-01-04T00:31:01Z")));
    }

    void boundedCsv_data() {
        QTest::addColumn<qsizetype>("maxBytes");
        QTest::addColumn<QByteArray>("bounded");
        const QByteArray row(40, 'a');
        QTest::newRow("an answer that fits is whole") << BOUNDED_INPUT.size() << BOUNDED_INPUT;
        // The header takes 2 bytes, a row with its line end 42 and the note 54. One row makes 98
        // bytes; a second would make 140, over the limit of 124.
        QTest::newRow("cut at a whole line, the newest rows kept, saying so")
            << qsizetype(124)
            << "h\n3" + row + "\n# cut: 2 older rows left out to stay within 124 bytes\n";
        // Header and note take 55 bytes, and one row more would make 97, over 90.
        QTest::newRow("too small for a row: the header and the note")
            << qsizetype(90)
            << QByteArray("h\n# cut: 3 older rows left out to stay within 90 bytes\n");
        // Without room for the note the answer is empty, so that a cut is not passed off as a
        // whole answer.
        QTest::newRow("too small for the note: nothing") << qsizetype(10) << QByteArray();
    }
    void boundedCsv() {
        QFETCH(qsizetype, maxBytes);
        QFETCH(QByteArray, bounded);
        const QByteArray answer = boundedHistoryCsv(BOUNDED_INPUT, maxBytes);
        QCOMPARE(answer, bounded);
        QVERIFY(answer.size() <= maxBytes);
    }

private:
    // A header and three rows of 41 bytes.
    const QByteArray BOUNDED_INPUT = "h\n1" + QByteArray(40, 'a') + "\n2" + QByteArray(40, 'a') +
                                     "\n3" + QByteArray(40, 'a') + '\n';
};

// No application object is created, as these tests need no event loop.
QTEST_APPLESS_MAIN(TestHistory)
#include "tst_history.moc"
