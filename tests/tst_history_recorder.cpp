// SPDX-License-Identifier: GPL-3.0-or-later
// The history recorded beside the policy on the simulated laptop, on the test's clock: each tick's
// sample with what was in force, the events with what made them, the file written at most once a
// minute and at the exit and read back at the next start, and nothing written while the history
// is switched off.

#include "History.h"
#include "SettingsKey.h"
#include "policy_fixture.h"
#include "window_store.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <limits>

namespace {

constexpr qint64 ALL = std::numeric_limits<qint64>::min();

// Seconds on the test's clock, as the store's times.
qint64 at(double t) {
    return std::llround((T0 + t) * 1000);
}

QString reading(const HistoryReading& unit) {
    const auto text = [](std::optional<int> value) {
        return value ? QString::number(*value) : QStringLiteral("-");
    };
    return text(unit.temperature) + '/' + text(unit.fanRpm);
}

// "t gpu cpu mode boosts": "1 60/2600 55/2100 custom 60/60"
QStringList samplesOf(const HistoryStore& store) {
    QStringList rows;
    for (const HistorySample& sample : store.samplesSince(ALL)) {
        QString row =
            QStringLiteral("%1 %2 %3 %4")
                .arg((sample.time - at(0)) / 1000)
                .arg(reading(sample.units[0]), reading(sample.units[1]), historyWord(sample.mode));
        if (sample.boost[0] || sample.boost[1])
            row += QStringLiteral(" %1/%2")
                       .arg(sample.boost[0].value_or(-1))
                       .arg(sample.boost[1].value_or(-1));
        rows << row;
    }
    return rows;
}

// "t kind mode origin": "2 mode g-mode g-key", "15 trip custom"
QStringList eventsOf(const HistoryStore& store) {
    QStringList rows;
    for (const HistoryEvent& event : store.eventsSince(ALL))
        rows << QStringLiteral("%1 %2 %3 %4")
                    .arg((event.time - at(0)) / 1000)
                    .arg(historyWord(event.kind), historyWord(event.mode),
                         historyWord(event.origin))
                    .trimmed();
    return rows;
}

QByteArray fileIn(const QTemporaryDir& folder) {
    QFile file(QDir(folder.path()).filePath(HistoryFile::FILE_NAME));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

std::filesystem::path fsPath(const QTemporaryDir& folder) {
    return std::filesystem::path(folder.path().toStdU16String());
}

// The policy on the simulated laptop with its history beside it, made as the program makes it:
// after the announcement, read from its file before the start.
struct Recorded {
    explicit Recorded(std::optional<std::filesystem::path> folder = std::nullopt, double t = 0) {
        f.clock.t = t;
        f.start([&](ThermalPolicy& policy) {
            history = std::make_unique<History>(policy, std::move(folder));
            history->load();
        });
    }
    ~Recorded() { history.reset(); }
    // The clock on to t, with a tick at each second on the way.
    void tickUntil(double t) {
        while (f.clock.t < t) {
            f.clock.t += 1;
            f.policy->tick();
        }
    }

    PolicyFixture f;
    std::unique_ptr<History> history;
};

} // namespace

class TestHistoryRecorder : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        if (!storeIsPrivate())
            QSKIP(NO_PRIVATE_STORE);
    }
    void init() { clearStore(); }

    // Each tick is one sample of both units with the mode in force, the boosts only in Custom,
    // a reading the firmware did not give left empty.
    void eachTickIsASampleOfWhatIsInForce() {
        Recorded r;
        r.f.clock.t = 1;
        r.f.policy->choose(ThermalMode::Custom, ThermalPolicy::Origin::Click);
        r.f.sim->setTemperature(CPU_SENSOR, std::nullopt);
        r.f.policy->tick();
        r.f.clock.t = 2;
        r.f.policy->pressGKey();
        r.f.sim->setTemperature(CPU_SENSOR, 57);
        r.f.policy->tick();
        QCOMPARE(samplesOf(r.history->store()), (QStringList{
                                                    "0 60/2600 55/2100 balanced",
                                                    "1 60/2600 -/2100 custom 60/60",
                                                    "2 60/2600 57/2100 g-mode",
                                                }));
    }

    // A clock set back after an event: the samples follow the clock, not the event's time.
    void aClockSetBackIsFollowed() {
        Recorded r;
        r.f.clock.t = 1;
        r.f.policy->pressGKey();
        r.f.policy->tick();
        r.f.clock.wallShift = -3600;
        r.f.clock.t = 2;
        r.f.policy->tick();
        r.f.clock.t = 3;
        r.f.policy->tick();
        QCOMPARE(samplesOf(r.history->store()), (QStringList{
                                                    "-3598 60/2600 55/2100 g-mode",
                                                    "-3597 60/2600 55/2100 g-mode",
                                                }));
    }

    // Every change of mode is an event with what made it; the start, a resume and the exit are
    // events also when the mode stays; the fail-safe's trip and reset come before its mode.
    void eventsSayWhatMadeThem() {
        Recorded r;
        r.f.clock.t = 1;
        r.f.policy->choose(ThermalMode::Custom, ThermalPolicy::Origin::Click);
        r.f.clock.t = 2;
        r.f.policy->pressGKey();
        r.f.clock.t = 3;
        r.f.requests->setMode(ThermalMode::Balanced);
        r.f.runQueued();
        r.f.clock.t = 4;
        r.f.policy->resumed();
        r.f.clock.t = 5;
        r.f.policy->powerSourceIs(true);
        r.f.policy->setPowerSourceMode(true, ThermalMode::Custom);
        // High from 6 to 20: the trip after the trigger delay, the reset a minute after the last
        // high reading.
        r.f.sim->setTemperature(GPU_SENSOR, 90);
        r.tickUntil(20);
        r.f.sim->setTemperature(GPU_SENSOR, 60);
        r.tickUntil(100);
        emit r.f.policy->deviceChanged(false);
        r.f.clock.t = 101;
        emit r.f.policy->deviceChanged(true);
        r.f.clock.t = 102;
        r.f.policy->leaveBalanced();
        QCOMPARE(eventsOf(r.history->store()), (QStringList{
                                                   "0 mode balanced start",
                                                   "1 mode custom click",
                                                   "2 mode g-mode g-key",
                                                   "3 mode balanced client",
                                                   "4 mode balanced resume",
                                                   "5 mode custom power-source",
                                                   "15 trip custom",
                                                   "15 mode g-mode fail-safe",
                                                   "81 reset g-mode",
                                                   "81 mode custom fail-safe",
                                                   "100 device-gone custom",
                                                   "101 device-back custom",
                                                   "102 mode balanced exit",
                                               }));
    }

    // Written once a minute of ticks has passed and not again within the next, then at the exit;
    // the next start reads the day's minutes and events back.
    void writtenOnceAMinuteAndAtTheExitThenReadBack() {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        std::vector<HistoryMinute> minutes;
        std::vector<HistoryEvent> events;
        {
            Recorded r(fsPath(folder));
            r.tickUntil(59);
            QCOMPARE(fileIn(folder), QByteArray());
            r.tickUntil(60);
            const QByteArray first = fileIn(folder);
            QVERIFY(!first.isEmpty());
            r.tickUntil(119);
            QCOMPARE(fileIn(folder), first);
            r.tickUntil(120);
            const QByteArray second = fileIn(folder);
            QVERIFY(second != first);
            r.tickUntil(130);
            r.f.policy->leaveBalanced();
            r.history->save();
            QVERIFY(fileIn(folder) != second);
            minutes = r.history->store().minutesSince(ALL);
            events = r.history->store().eventsSince(ALL);
        }
        QCOMPARE(minutes.size(), 3u);
        Recorded restarted(fsPath(folder), 200);
        QCOMPARE(restarted.f.printedMatching("The history"), QStringList());
        // The new run's start and first tick come after what was read back.
        const auto back = restarted.history->store().minutesSince(ALL);
        QVERIFY(back.size() >= minutes.size());
        QCOMPARE(std::vector(back.begin(), back.begin() + 3), minutes);
        const auto eventsBack = restarted.history->store().eventsSince(ALL);
        QCOMPARE(std::vector(eventsBack.begin(), eventsBack.begin() + events.size()), events);
    }

    // Only a stored value that clearly says off stops the writes; anything not understood keeps
    // the history and is told. Switched off while running, nothing more is written.
    void theSwitch_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("written");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("absent") << "" << true << QStringList();
        QTest::newRow("off") << "false" << false << QStringList();
        QTest::newRow("off as a word") << "Off" << false << QStringList();
        QTest::newRow("not understood")
            << "later" << true
            << QStringList{"Stored app/history/keep \"later\" is neither on nor off: the history "
                           "is kept"};
    }
    void theSwitch() {
        QFETCH(QString, stored);
        QFETCH(bool, written);
        QFETCH(QStringList, lines);
        if (!stored.isEmpty())
            replaceStoreOnDisk(STORE_ORGANIZATION, STORE_APPLICATION,
                               {{"app/history/keep", stored}});
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        Recorded r(fsPath(folder));
        r.tickUntil(60);
        r.history->save();
        QCOMPARE(QFile::exists(QDir(folder.path()).filePath(HistoryFile::FILE_NAME)), written);
        QCOMPARE(r.f.printedMatching("Stored app/history"), lines);
        QCOMPARE(r.history->kept(), written);

        r.history->setKept(false);
        const QByteArray before = fileIn(folder);
        r.tickUntil(200);
        r.history->save();
        QCOMPARE(fileIn(folder), before);
        QCOMPARE(settingsFlag(
                     storeOnDisk(STORE_ORGANIZATION, STORE_APPLICATION).value("app/history/keep")),
                 StoredFlag::Off);
        // This run's history is still there for the view and the clients.
        QCOMPARE(r.history->store().samplesSince(at(200)).size(), 1u);
    }
};

QTEST_GUILESS_MAIN(TestHistoryRecorder)
#include "tst_history_recorder.moc"
