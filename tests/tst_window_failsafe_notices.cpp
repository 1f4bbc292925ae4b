// SPDX-License-Identifier: GPL-3.0-or-later
// The fail-safe's notices on a real notification daemon: the window with the real notifier, the
// fail-safe's clock in the test's hands and the tick called directly.

#include "notice_daemon.h"
#include "window_fixture.h"

class TestWindowFailsafeNotices : public QObject {
    Q_OBJECT

    FakeClock clock;

private slots:
    void initTestCase() {
        if (!storeIsPrivate())
            QSKIP(NO_PRIVATE_STORE);
        WindowTestAccess::setClock([this] { return clock.reading(); });
    }
    void init() {
        clearStore();
        clock = {};
        closeAllAndReadHistory();
    }
    void cleanup() { WindowTestAccess::dropNotifier(); }

    // A temperature hovering at the threshold trips and resets again and again: the screen keeps
    // one fail-safe notice, the newest, whether or not the daemon answered the one before.
    void oneNoticeForTripResetAndTrip_data() {
        QTest::addColumn<bool>("answeredBetween");
        QTest::addColumn<int>("cpu"); // tells this row's notices from the other's in the history
        QTest::newRow("each after the last was answered") << true << 51;
        QTest::newRow("all before the first was answered") << false << 52;
    }
    void oneNoticeForTripResetAndTrip() {
        QFETCH(bool, answeredBetween);
        QFETCH(int, cpu);
        WindowFixture f;
        WindowTestAccess::setNotifier([] { return Notifier::create(ORVANE_GUI::APP_NAME); });
        f.build();
        auto a = f.access();
        f.sim->setTemperature(CPU_SENSOR, cpu);
        const auto ticks = [&](double from, double to, int gpu) {
            f.sim->setTemperature(GPU_SENSOR, gpu);
            for (clock.t = from; clock.t <= to; clock.t += 1)
                a.tick();
            if (answeredBetween)
                answerPendingNotices();
        };
        ticks(0, 9, 90);   // trips
        ticks(10, 70, 60); // resets
        ticks(71, 80, 91); // trips again
        QCOMPARE(f.printedMatching("Fail-safe"),
                 (QStringList{QStringLiteral("Fail-safe tripped at GPU=90 CPU=%1").arg(cpu),
                              "Fail-safe reset",
                              QStringLiteral("Fail-safe tripped at GPU=91 CPU=%1").arg(cpu)}));
        answerPendingNotices();
        QCOMPARE(displayedNotices(), 1);

        const QString temps = QStringLiteral("CPU: %1°C").arg(cpu);
        QStringList shown;
        for (const QJsonValue& entry : closeAllAndReadHistory())
            if (noticeField(entry, "body").contains(temps))
                shown << noticeField(entry, "summary") + '\n' + noticeField(entry, "body");
        QCOMPARE(shown, QStringList{QStringLiteral("G-Mode\nGPU: 91°C, %1\nThermal mode changed "
                                                   "[Fail-safe]")
                                        .arg(temps)});
    }

    // The exit path leaves Balanced, so the fail-safe's G mode notice, which never expires, goes
    // with the program, also when the daemon has not yet answered it; the exit's own Balanced
    // notice, which expires, stays.
    void exitClosesTheFailsafeNotice_data() {
        QTest::addColumn<bool>("answeredBeforeExit");
        QTest::addColumn<int>("cpu"); // tells this row's notices from the others' in the history
        QTest::newRow("the notice on screen") << true << 53;
        QTest::newRow("the notice still on its way") << false << 54;
    }
    void exitClosesTheFailsafeNotice() {
        QFETCH(bool, answeredBeforeExit);
        QFETCH(int, cpu);
        WindowFixture f;
        WindowTestAccess::setNotifier([] { return Notifier::create(ORVANE_GUI::APP_NAME); });
        f.build();
        auto a = f.access();
        f.sim->setTemperature(CPU_SENSOR, cpu);
        f.sim->setTemperature(GPU_SENSOR, 90);
        for (clock.t = 0; clock.t <= 9; clock.t += 1)
            a.tick();
        QCOMPARE(f.printedMatching("Fail-safe tripped").size(), 1);
        if (answeredBeforeExit) {
            answerPendingNotices();
            QCOMPARE(displayedNotices(), 1);
        }
        QVERIFY_THROWS_EXCEPTION(ProcessEnded, a.onExit());
        // The process's end waits for the daemon only once per process: here the test does.
        answerPendingNotices();
        QCOMPARE(displayedNotices(), 1);
        // dunst's history holds the notices that have closed.
        const QString temps = QStringLiteral("CPU: %1°C").arg(cpu);
        const auto closedOfThisRow = [&](const QJsonArray& history) {
            QStringList summaries;
            for (const QJsonValue& entry : history)
                if (noticeField(entry, "body").contains(temps))
                    summaries << noticeField(entry, "summary");
            return summaries;
        };
        QCOMPARE(closedOfThisRow(
                     QJsonDocument::fromJson(dunstctl({QStringLiteral("history")}))["data"][0]
                         .toArray()),
                 QStringList{"G-Mode"});
        QCOMPARE(closedOfThisRow(closeAllAndReadHistory()), (QStringList{"Balanced", "G-Mode"}));
    }
};

QTEST_MAIN(TestWindowFailsafeNotices)
#include "tst_window_failsafe_notices.moc"
