// SPDX-License-Identifier: GPL-3.0-or-later
// The fail-safe on the policy alone: the simulated laptop, the clock under the test's control and
// the tick called directly; no window, no display.

#include "failsafe_trace.h"
#include "policy_fixture.h"

#include <QRandomGenerator>
#include <QRegularExpression>

namespace {

// A letter other than C and G gives Balanced, so a mistyped mode in a trace is not reported as an
// error here.
ThermalMode modeOfLetter(QChar letter) {
    return letter == 'C'   ? ThermalMode::Custom
           : letter == 'G' ? ThermalMode::G_Mode
                           : ThermalMode::Balanced;
}

// The reverse of modeOfLetter: the names Balanced, Custom and G_Mode begin with different letters,
// so the first one is enough to tell the modes apart.
QChar letter(ThermalMode mode) {
    return modeName(mode).at(0);
}

// Runs a trace and returns the mode after each tick as letters (B, C, G).
// A step's action before its tick: "B"/"C"/"G" a click on a mode, "off"/"on" the
// fail-safe's box, "wall+N"/"wall-N" set the wall clock N seconds forward or back, "resume" the
// system's resume from sleep, "ask B"/"ask C"/"ask G" a client's request for a mode, "toggle" a
// client's G mode toggle.
QString run(PolicyFixture& f, const Trace& trace) {
    // The fixture must have been started: the policy is taken as it stands, with the mode and the
    // fail-safe state an earlier run left in it.
    ThermalPolicy& policy = *f.policy;
    QString modes;
    for (const Step& step : trace) {
        // The time is set, not advanced, so a second run on the same fixture continues the first
        // only if its steps do: steady(0, 9, ...) is followed by steady(10, ...).
        f.clock.t = step.t;
        // Cutting the four letters of "wall" leaves a signed number, so "wall-3600" adds -3600.
        // The shift adds up and stays for the later steps; such a step matches none of the actions
        // below.
        if (step.before.startsWith(QLatin1String("wall")))
            f.clock.wallShift += step.before.mid(4).toDouble();
        // The readings are in place before the action and the tick, so both happen at the step's
        // own temperatures. The traces write -1 for a temperature that cannot be read.
        f.sim->setTemperature(GPU_SENSOR, reading(step.gpu));
        f.sim->setTemperature(CPU_SENSOR, reading(step.cpu));
        if (step.before == QLatin1String("off") || step.before == QLatin1String("on"))
            policy.setFailsafeOn(step.before == QLatin1String("on"));
        else if (step.before.size() == 1)
            policy.choose(modeOfLetter(step.before.at(0)), ThermalPolicy::Origin::Click);
        else if (step.before == QLatin1String("resume"))
            policy.resumed();
        else if (step.before.startsWith(QLatin1String("ask ")))
            f.requests->setMode(modeOfLetter(step.before.at(4)));
        else if (step.before == QLatin1String("toggle"))
            f.requests->toggleGMode();
        // A client's request only records a wish and queues its apply. Without running the queue
        // here, the tick would still see the mode from before the request.
        f.runQueued();
        policy.tick();
        // Taken after the tick, so a trip or a reset shows in the letter of the very step that
        // caused it.
        modes += letter(policy.mode());
    }
    // One letter for each step: an expected string must be as long as its trace, and the position
    // of a letter tells which tick changed the mode.
    return modes;
}

} // namespace

// Written-out traces pin down single transitions at their exact limits, and the last test compares
// the policy with a model over random traces. Each data row builds its own fixture, so clock,
// notices and fail-safe state start afresh.
class TestPolicyFailsafe : public QObject {
    Q_OBJECT

private slots:
    // A skip here skips the whole class. Without a private store, init() would clear settings that
    // do not belong to the test.
    void initTestCase() {
        if (!storeIsPrivate())
            QSKIP(NO_PRIVATE_STORE);
    }
    // Runs before each data row too. The policy stores its mode and thresholds and applies the
    // stored mode at its start, so without this a row could begin in the mode an earlier one left.
    void init() { clearStore(); }

    // Each row gives a trace, the mode letter after each of its ticks and the fail-safe's printed
    // lines in order. The policy starts in Balanced with its default thresholds, 85 for the GPU
    // and 95 for the CPU.
    void traces_data() {
        QTest::addColumn<Trace>("trace");
        QTest::addColumn<QString>("modes");
        QTest::addColumn<QStringList>("events");
        const QStringList none;
        // Two chained arg() calls fill the lowest marker first, so the GPU value comes before the
        // CPU value.
        const QString trip = QStringLiteral("Fail-safe tripped at GPU=%1 CPU=%2");
        const QString reset = QStringLiteral("Fail-safe reset");

        // The run starts at 0. At 8 it has lasted exactly 8 s, which is not more than 8, so the
        // mode stays B; at 8.5 it trips.
        QTest::newRow("equal to the threshold is high, trip strictly after 8 s")
            << Trace{{0, 85, 50}, {8, 85, 50}, {8.5, 85, 50}, {9, 85, 50}} << "BBGG"
            << QStringList{trip.arg(85).arg(50)};
        // The GPU stays cool: one sensor at its threshold is enough. The delay is measured between
        // ticks, not by their number, so the second tick already trips.
        QTest::newRow("CPU at its threshold")
            << Trace{{0, 50, 95}, {8.01, 50, 95}} << "BG" << QStringList{trip.arg(50).arg(95)};
        // Both ends count in steady: 0 to 30 makes 31 ticks, hence 31 letters.
        QTest::newRow("just below both thresholds")
            << steady(0, 30, 84, 94) << QString(31, 'B') << none;
        // The normal reading at 8.5 ends the first run. The second starts at 9, has lasted exactly
        // 8 s at 17, and trips at 17.5. The 19 B are 9 + 1 + 9 ticks.
        QTest::newRow("8 s of high then normal: no trip, the next run counts anew")
            << (steady(0, 8, 90, 50) + Trace{{8.5, 60, 50}} + steady(9, 17, 90, 50) +
                Trace{{17.5, 90, 50}})
            << QString(19, 'B') + "G" << QStringList{trip.arg(90).arg(50)};
        // Ticks 0 to 8 give 9 B, ticks 9 to 30 give 22 G. The heat goes on for 21 s after the trip
        // without a second line.
        QTest::newRow("a run trips once and holds")
            << steady(0, 30, 90, 50) << QString(9, 'B') + QString(22, 'G')
            << QStringList{trip.arg(90).arg(50)};
        // The last high reading is at 9. At 69 exactly 60 s have passed and G mode stays; at 69.5
        // it is 60.5 s and Balanced comes back.
        QTest::newRow("reset strictly after 60 s since the last high reading")
            << (steady(0, 9, 90, 50) + steady(10, 69, 60, 50) + Trace{{69.5, 60, 50}})
            << QString(9, 'B') + QString(61, 'G') + "B" << QStringList{trip.arg(90).arg(50), reset};
        // The wait counts from the high reading at 40, not from the one at 9: at 100 it is exactly
        // 60 s, at 100.5 the reset comes. No second trip is printed, since G mode was still held.
        QTest::newRow("a high reading while cooling restarts the wait")
            << (steady(0, 9, 90, 50) + steady(10, 39, 60, 50) + Trace{{40, 90, 50}} +
                steady(41, 100, 60, 50) + Trace{{100.5, 60, 50}})
            << QString(9, 'B') + QString(92, 'G') + "B" << QStringList{trip.arg(90).arg(50), reset};
        QTest::newRow("the fail-safe off never trips")
            << (Trace{{0, 90, 50, "off"}} + steady(1, 40, 90, 50)) << QString(41, 'B') << none;
        // The click on Custom at 10 does not end the run that began at 0, so the tick of the same
        // step trips again. Custom therefore never shows in the letters; only the second line
        // tells of it.
        QTest::newRow("leaving the fail-safe's G mode in a run trips again at the next tick")
            << (steady(0, 9, 90, 50) + Trace{{10, 90, 50, "C"}, {11, 90, 50}})
            << QString(9, 'B') + "GGG" << QStringList{trip.arg(90).arg(50), trip.arg(90).arg(50)};
        // With G mode already selected there is nothing to switch to, so no trip is recorded and
        // the cooling that follows has nothing to reset.
        QTest::newRow("the user's own G mode in a run is not remembered")
            << (Trace{{0, 90, 50, "G"}} + steady(1, 10, 90, 50) + steady(11, 80, 60, 50))
            << QString(81, 'G') << none;
        // Switching off drops the remembered mode but leaves the mode in force alone. Switching on
        // again does not bring it back, so G mode stays although more than 60 s pass.
        QTest::newRow("turning the fail-safe off while it holds G mode keeps G mode")
            << (steady(0, 9, 90, 50) + Trace{{10, 60, 50, "off"}, {11, 60, 50, "on"}} +
                steady(12, 100, 60, 50))
            << QString(9, 'B') + QString(92, 'G') << QStringList{trip.arg(90).arg(50)};
        // The click on Balanced at 10 is undone in its own tick, hence the second trip line.
        // Switching off at 12 keeps G mode, and only then does the click at 13 last, even 17 s
        // later.
        QTest::newRow("an unreadable temperature forces G mode until the fail-safe is off")
            << (steady(0, 9, -1, 50) + Trace{{10, -1, 50, "B"},
                                             {11, -1, 50},
                                             {12, -1, 50, "off"},
                                             {13, -1, 50, "B"},
                                             {30, -1, 50}})
            << QString(9, 'B') + "GGGGBB"
            << QStringList{trip.arg("n/a").arg(50), trip.arg("n/a").arg(50)};
        // Whether the monotonic clock ran during the sleep or not, the wait starts anew; the
        // fail-safe's own G mode and its reset survive a resume. A resume shows no notice.
        QTest::newRow("a resume in a run restarts the trigger delay")
            << (steady(0, 7, 90, 50) + Trace{{8, 90, 50, "resume"}} + steady(9, 16, 90, 50) +
                Trace{{16.5, 90, 50}})
            << QString(17, 'B') + "G" << QStringList{trip.arg(90).arg(50)};
        // The resume at 20 does not move the end of the cooling wait: it still counts from the
        // high reading at 9 and is over at 69.5.
        QTest::newRow("a resume while the fail-safe holds G mode keeps it until the reset")
            << (steady(0, 9, 90, 50) + steady(10, 19, 60, 50) + Trace{{20, 60, 50, "resume"}} +
                steady(21, 69, 60, 50) + Trace{{69.5, 60, 50}})
            << QString(9, 'B') + QString(61, 'G') + "B" << QStringList{trip.arg(90).arg(50), reset};

        // Another program may not end the fail-safe's G mode: what it asks for waits for the
        // reset, and G mode asked for stays past it.
        QTest::newRow("a client's mode while the fail-safe holds G mode is what the reset restores")
            << (Trace{{0, 90, 50, "C"}} + steady(1, 9, 90, 50) + Trace{{10, 60, 50, "ask B"}} +
                steady(11, 69, 60, 50) + Trace{{69.5, 60, 50}})
            << QString(9, 'C') + QString(61, 'G') + "B" << QStringList{trip.arg(90).arg(50), reset};
        // Asking for G mode leaves nothing to restore, so the end of the wait changes no mode,
        // prints no reset line and shows no notice.
        QTest::newRow("a client's G mode while the fail-safe holds it stays past the reset")
            << (Trace{{0, 90, 50, "C"}} + steady(1, 9, 90, 50) + Trace{{10, 60, 50, "ask G"}} +
                steady(11, 100, 60, 50))
            << QString(9, 'C') + QString(92, 'G') << QStringList{trip.arg(90).arg(50)};
        // The toggle does not end G mode at once. It chooses what the reset restores, here
        // Balanced, and the cooling wait still counts from 9.
        QTest::newRow("a client's toggle while the fail-safe holds G mode waits for the reset")
            << (steady(0, 9, 90, 50) + Trace{{10, 60, 50, "toggle"}} + steady(11, 69, 60, 50) +
                Trace{{69.5, 60, 50}})
            << QString(9, 'B') + QString(61, 'G') + "B" << QStringList{trip.arg(90).arg(50), reset};

        // The delays run on the monotonic clock whatever the user does to the wall clock.
        QTest::newRow("wall clock back an hour while hot: the trip still comes after 8 s")
            << (steady(0, 4, 90, 50) + Trace{{5, 90, 50, "wall-3600"}} + steady(6, 9, 90, 50))
            << QString(9, 'B') + "G" << QStringList{trip.arg(90).arg(50)};
        // A delay measured on the wall clock would seem to be 3602 s long at the tick at 2 and
        // trip there.
        QTest::newRow("wall clock forward an hour while hot: no trip before 8 s")
            << (steady(0, 1, 90, 50) + Trace{{2, 90, 50, "wall+3600"}} + steady(3, 9, 90, 50))
            << QString(9, 'B') + "G" << QStringList{trip.arg(90).arg(50)};
        // On the wall clock the wait would last an hour longer. The ticks are whole seconds here,
        // so the reset shows at 70, 61 s after the last high reading.
        QTest::newRow("wall clock back an hour while cooling: the reset still comes after 60 s")
            << (steady(0, 9, 90, 50) + steady(10, 19, 60, 50) + Trace{{20, 60, 50, "wall-3600"}} +
                steady(21, 70, 60, 50))
            << QString(9, 'B') + QString(61, 'G') + "B" << QStringList{trip.arg(90).arg(50), reset};
        // On the wall clock the wait would be over at the tick at 20.
        QTest::newRow("wall clock forward an hour while cooling: no reset before 60 s")
            << (steady(0, 9, 90, 50) + steady(10, 19, 60, 50) + Trace{{20, 60, 50, "wall+3600"}} +
                steady(21, 70, 60, 50))
            << QString(9, 'B') + QString(61, 'G') + "B" << QStringList{trip.arg(90).arg(50), reset};
    }
    void traces() {
        QFETCH(Trace, trace);
        QFETCH(QString, modes);
        QFETCH(QStringList, events);
        PolicyFixture f;
        f.start();
        // Drops the lines of the start. The notices are not cleared, so the count below also
        // requires that the start showed none.
        f.lines->clear();
        QCOMPARE(run(f, trace), modes);
        QCOMPARE(f.printedMatching("Fail-safe"), events);
        // Each trip and each reset is announced in the fail-safe's own series, without
        // expiration.
        QCOMPARE(f.notices->size(), std::size_t(events.size()));
        for (const auto& notice : *f.notices) {
            // value() gives an empty string for a notice with fewer than three lines, so the
            // comparison fails instead of the test aborting.
            QCOMPARE(notice.lines.value(2), QStringLiteral("Thermal mode changed [Fail-safe]"));
            QVERIFY(notice.lasting);
            QCOMPARE(notice.series, QStringLiteral("failsafe"));
        }
    }

    // A client's request while the fail-safe holds G mode waits for the reset, and its answer
    // says which mode the reset restores: none for G mode, which stays past it.
    void clientAnswersSayWhatTheResetRestores_data() {
        QTest::addColumn<QString>("selected"); // before the trip
        QTest::addColumn<QString>("request");
        QTest::addColumn<std::optional<ThermalMode>>("afterReset");
        QTest::addColumn<QString>("restored");
        QTest::newRow("a mode") << "C"
                                << "ask B" << std::optional(ThermalMode::Balanced) << "B";
        QTest::newRow("G mode") << "C"
                                << "ask G" << std::optional<ThermalMode>() << "G";
        // The G key remembers the mode it left, and a client's toggle goes back to that mode:
        // Custom here.
        QTest::newRow("the toggle, from a mode the G key left")
            << "G key from C"
            << "toggle" << std::optional(ThermalMode::Custom) << "C";
        // Without a mode remembered by the G key the toggle falls back to Balanced, although the
        // trip itself interrupted Custom.
        QTest::newRow("the toggle, from a mode chosen in the window")
            << "C"
            << "toggle" << std::optional(ThermalMode::Balanced) << "B";
    }
    void clientAnswersSayWhatTheResetRestores() {
        QFETCH(QString, selected);
        QFETCH(QString, request);
        QFETCH(std::optional<ThermalMode>, afterReset);
        QFETCH(QString, restored);
        PolicyFixture f;
        ThermalPolicy& policy = f.start();
        policy.choose(ThermalMode::Custom, ThermalPolicy::Origin::Click);
        // The key press leaves Custom for G mode, and the click returns to Custom. The trip then
        // starts from the same mode as in the other rows, but with a mode remembered by the key.
        if (selected == QLatin1String("G key from C")) {
            policy.pressGKey();
            QCOMPARE(policy.mode(), ThermalMode::G_Mode);
            policy.choose(ThermalMode::Custom, ThermalPolicy::Origin::Click);
        }
        // Outside a trip a request takes effect at once, and its answer says nothing more.
        QCOMPARE(f.requests->setMode(ThermalMode::Custom).afterReset, std::nullopt);
        run(f, steady(0, 9, 90, 50));
        QCOMPARE(policy.mode(), ThermalMode::G_Mode);
        // Asked directly and not through a step of run(), which would discard the answer.
        const ClientRequests::Answer answer =
            request == QLatin1String("toggle") ? f.requests->toggleGMode()
                                               : f.requests->setMode(modeOfLetter(request.at(4)));
        QCOMPARE(answer.afterReset, afterReset);
        QCOMPARE(answer.refused, QString());
        // The first step applies the queued request. The last high reading is at 9, so the tick at
        // 70 is past the 60 s and the last letter is the restored mode.
        QCOMPARE(run(f, steady(10, 70, 60, 50)).back(), restored.at(0));
    }

    // A flood of requests that arrive faster than modes are applied: each only records what is
    // wished, and one apply, queued by the first, carries out the last.
    void aBurstOfClientRequestsIsAppliedOnce_data() {
        QTest::addColumn<bool>("hot"); // the fail-safe holds G mode
        QTest::addColumn<QStringList>("burst");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QStringList>("lines");
        // The loop makes 6000 requests that end with Balanced, and 3000 toggles, an even number
        // that cancels out.
        QStringList turns, toggles;
        for (int i = 0; i < 3000; ++i) {
            turns << "ask G"
                  << "ask B";
            toggles << "toggle";
        }
        QTest::newRow("modes in turn, custom last")
            << false << turns + QStringList{"ask C"} << "C" << QStringList{"Set mode Custom: ok"};
        QTest::newRow("an odd number of toggles") << false << toggles + QStringList{"toggle"} << "G"
                                                  << QStringList{"Set mode G_Mode: ok"};
        // The last wish is the mode already in force, so there is neither a line nor a notice.
        QTest::newRow("an even number of toggles: nothing changes")
            << false << toggles << "B" << QStringList{};
        // A toggle works on the last wish, not on the mode in force: Custom, then G mode, then
        // Custom again. From the mode in force, Balanced, the result could not be Custom.
        QTest::newRow("toggles after a mode go back to it")
            << false << turns + QStringList{"ask C", "toggle", "toggle"} << "C"
            << QStringList{"Set mode Custom: ok"};
        QTest::newRow("while the fail-safe holds G mode: one line, for the last")
            << true << turns << "G" << QStringList{"Requested: Balanced once the fail-safe resets"};
    }
    void aBurstOfClientRequestsIsAppliedOnce() {
        QFETCH(bool, hot);
        QFETCH(QStringList, burst);
        QFETCH(QString, mode);
        QFETCH(QStringList, lines);
        PolicyFixture f;
        ThermalPolicy& policy = f.start();
        if (hot)
            run(f, steady(0, 9, 90, 50));
        // Comes after the trip, so that its line and its notice are not counted as the burst's.
        f.lines->clear();
        f.notices->clear();
        for (const QString& request : burst) {
            if (request == QLatin1String("toggle"))
                f.requests->toggleGMode();
            else
                f.requests->setMode(modeOfLetter(request.at(4)));
        }
        // Nothing may be applied before the queue runs, however many requests came in.
        QVERIFY(f.lines->isEmpty());
        f.runQueued();
        // Custom also prints its fan speeds; the pattern leaves those lines out and keeps the mode
        // changes and the wishes.
        QCOMPARE(f.printed().filter(QRegularExpression("^(Set mode|Requested)")), lines);
        QCOMPARE(letter(policy.mode()), mode.at(0));
        // Each change of mode shows one notice, while a wish kept for the reset shows none.
        QCOMPARE(f.notices->size(), std::size_t(hot ? 0 : lines.size()));
        // Nothing more was queued.
        f.lines->clear();
        f.runQueued();
        QVERIFY(f.lines->isEmpty());
    }

    // Only fan 49 (CPU, sensor 1): the GPU position holds no unit, so nothing reads there.
    void oneFanMachine_data() {
        QTest::addColumn<int>("cpu");
        QTest::addColumn<QString>("modes");
        QTest::addColumn<QStringList>("events");
        // A position without a fan does not count as an unreadable temperature, otherwise this row
        // would trip at 9 like the unreadable one.
        QTest::newRow("cool") << 50 << QString(31, 'B') << QStringList{};
        QTest::newRow("hot") << 97 << QString(9, 'B') + QString(22, 'G')
                             << QStringList{"Fail-safe tripped at GPU=n/a CPU=97"};
        QTest::newRow("unreadable") << -1 << QString(9, 'B') + QString(22, 'G')
                                    << QStringList{"Fail-safe tripped at GPU=n/a CPU=n/a"};
    }
    void oneFanMachine() {
        QFETCH(int, cpu);
        QFETCH(QString, modes);
        QFETCH(QStringList, events);
        PolicyFixture f(R"({"fans": [{"id": 49, "sensors": [1], "rpm": 2100}],
                            "temperatures": {"1": 50}})");
        f.start();
        f.lines->clear();
        // The GPU sensor is set to -1 throughout; only the CPU reading decides the outcome.
        QCOMPARE(run(f, steady(0, 30, -1, cpu)), modes);
        QCOMPARE(f.printedMatching("Fail-safe"), events);
        QCOMPARE(f.notices->size(), std::size_t(events.size()));
    }

    // The indicator's states: normal, a high reading recorded, tripped; off while switched off.
    // Its wall time is the last high reading's, whatever the monotonic clock did.
    void indicatorStates() {
        using State = Failsafe::Indicator::State;
        PolicyFixture f;
        ThermalPolicy& policy = f.start();
        QCOMPARE(policy.failsafe().indicator(), (Failsafe::Indicator{State::Normal, {}}));
        run(f, {{0, 90, 50}, {5, 90, 50, "wall+100"}});
        // The high reading came at 5 on the monotonic clock, with the wall clock 100 s ahead: 5 +
        // 100 = 105 after T0.
        QCOMPARE(policy.failsafe().indicator(), (Failsafe::Indicator{State::High, T0 + 105}));
        run(f, {{9.75, 90, 50}});
        QCOMPARE(policy.failsafe().indicator().state, State::Tripped);
        run(f, steady(10, 70, 60, 50));
        // The reset comes at 70, 60.25 s after the reading at 9.75. The indicator then goes back
        // to High, not Normal, and keeps that reading's wall time, 9.75 + 100.
        QCOMPARE(policy.failsafe().indicator(), (Failsafe::Indicator{State::High, T0 + 109.75}));
        policy.setFailsafeOn(false);
        QCOMPARE(policy.failsafe().indicator(), (Failsafe::Indicator{State::Off, {}}));
    }

    void thresholdTakesEffectAtTheNextTick() {
        PolicyFixture f;
        ThermalPolicy& policy = f.start();
        policy.setGpuThreshold(50);
        // 50 is far below the default threshold of 85 but equal to the new one, so the run counts
        // from the first tick and trips at 9.
        QCOMPARE(run(f, steady(0, 9, 50, 40)), QString(9, 'B') + "G");
    }

    // The implementation against a small model of the fail-safe's state table.
    void matchesTheStateTableOnRandomTraces() {
        // Clear: no high reading since the last switch. Rising: within a run of high readings.
        // Seen: a run has ended, the temperatures are normal. Tripped and Cooling both hold G
        // mode, the first with the last reading high, the second with it normal.
        enum class State { Clear, Rising, Seen, Tripped, Cooling };
        struct Model {
            State state = State::Clear;
            double runStart = 0, lastHigh = 0;
            QChar mode = 'B', remembered = 'B';
            bool on = true;

            void tick(bool high, double now, int& trips, int& resets) {
                switch (state) {
                case State::Clear:
                case State::Seen:
                    if (high) {
                        state = State::Rising;
                        runStart = lastHigh = now;
                        // a run that starts in a tick can already be long enough only after 8 s
                    }
                    break;
                case State::Rising:
                    if (!high) {
                        state = State::Seen;
                    } else {
                        lastHigh = now;
                        // Tested in Rising only, so a run needs at least two ticks. With the
                        // fail-safe off or G mode selected the run goes on being timed, and can
                        // trip at the next high tick once that changes.
                        if (on && mode != 'G' && now - runStart > 8) {
                            state = State::Tripped;
                            remembered = mode;
                            mode = 'G';
                            ++trips;
                        }
                    }
                    break;
                case State::Tripped:
                    if (high)
                        lastHigh = now;
                    else
                        state = State::Cooling;
                    break;
                case State::Cooling:
                    if (high) {
                        state = State::Tripped;
                        // The run counts anew from here. If heat returns at 40 and the user leaves
                        // G mode at 42, the next trip comes only after 48.
                        runStart = lastHigh = now;
                    } else if (now - lastHigh > 60) {
                        state = State::Seen;
                        mode = remembered;
                        ++resets;
                    }
                    break;
                }
            }
            void select(QChar newMode) {
                // Choosing G mode while the fail-safe holds it changes nothing: the remembered
                // mode stays and the reset still restores it.
                if (newMode == mode)
                    return;
                mode = newMode;
                if (newMode != 'G' && (state == State::Tripped || state == State::Cooling))
                    state = state == State::Tripped ? State::Rising : State::Seen;
            }
            // Either direction forgets the run and the held G mode, but the mode itself stays as
            // it is.
            void toggle() {
                on = !on;
                state = State::Clear;
            }
        };

        PolicyFixture f;
        ThermalPolicy& policy = f.start();
        // The fixed seed gives the same traces on each run, so a failing trace and step can be
        // found again.
        QRandomGenerator random(20240611);
        const QString modes = QStringLiteral("BCG");
        const int traces = 2000;
        int totalTrips = 0, totalResets = 0;
        for (int i = 0; i < traces; ++i) {
            // Start every trace from the Clear state in Balanced with the fail-safe on.
            policy.choose(ThermalMode::Balanced, ThermalPolicy::Origin::Click);
            // Two calls, because a switch is what clears the state and the previous trace may have
            // ended with the fail-safe on or off. The model starts in Clear with it on, so both
            // sides must match here.
            policy.setFailsafeOn(false);
            policy.setFailsafeOn(true);
            Model model;
            int trips = 0, resets = 0;
            f.lines->clear();
            // Long high and normal stretches so that trips and resets both happen.
            bool high = false;
            // All traces share one fixture, so the time goes on from the last one; the monotonic
            // clock must not run backwards.
            double t = f.clock.t;
            const int switchEvery = 4 + random.bounded(30); // how long the stretches last
            for (int step = 0; step < 100; ++step) {
                // Normal stretches last longer, so that cooling can reach its end.
                if (random.bounded(high ? switchEvery : 3 * switchEvery) == 0)
                    high = !high;
                // Multiples of 0.25 are exact in a double, so the policy and the model get the
                // same result at exactly 8 s and 60 s.
                t += 0.25 * (1 + random.bounded(12)); // 0.25 s .. 3 s
                // About one step in 150 switches the fail-safe and as many click a mode: rare
                // enough for a trip and its reset to fit between them.
                const int event = random.bounded(150);
                if (event == 0) {
                    policy.setFailsafeOn(!policy.failsafe().on());
                    model.toggle();
                } else if (event == 1) {
                    const QChar mode = modes.at(random.bounded(3));
                    policy.choose(modeOfLetter(mode), ThermalPolicy::Origin::Click);
                    model.select(mode);
                }
                // An absent reading is as high as a hot one.
                const int gpu = high ? (random.bounded(3) == 0 ? -1 : 85 + random.bounded(10))
                                     : 40 + random.bounded(45);
                // The ranges meet at the threshold of 85: a normal reading goes up to 84 and a
                // high one starts at 85.
                f.sim->setTemperature(GPU_SENSOR, reading(gpu));
                // Well below its threshold of 95, so that the GPU alone decides whether a reading
                // is high.
                f.sim->setTemperature(CPU_SENSOR, 50);
                f.clock.t = t;
                policy.tick();
                model.tick(high, t, trips, resets);
                // The letter alone cannot tell the user's G mode from the fail-safe's, so whether
                // the fail-safe holds it is compared too.
                if (letter(policy.mode()) != model.mode ||
                    policy.failsafe().holdsGMode() !=
                        (model.state == State::Tripped || model.state == State::Cooling)) {
                    QFAIL(qPrintable(QStringLiteral("trace %1 step %2: policy %3, model %4")
                                         .arg(i)
                                         .arg(step)
                                         .arg(modeName(policy.mode()), QString(model.mode))));
                }
            }
            // A click that leaves G mode and a new trip in the same step show no change of letter;
            // the count of printed lines covers them.
            QCOMPARE(f.printedMatching("Fail-safe tripped").size(), trips);
            QCOMPARE(f.printedMatching("Fail-safe reset").size(), resets);
            totalTrips += trips;
            totalResets += resets;
        }
        qInfo("%d traces: %d trips, %d resets", traces, totalTrips, totalResets);
        // The traces did exercise both transitions.
        QVERIFY(totalTrips > traces / 4);
        // With 2000 traces, more than 500 trips and more than 200 resets are required, so the
        // comparison cannot pass on traces where little happens.
        QVERIFY(totalResets > traces / 10);
    }
};

// Creates an application object without a GUI, so no display is needed. The moc include after it
// is required because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestPolicyFailsafe)
#include "tst_policy_failsafe.moc"
