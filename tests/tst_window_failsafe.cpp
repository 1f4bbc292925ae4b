// SPDX-License-Identifier: GPL-3.0-or-later
// The update tick and the fail-safe on the simulated laptop, with the clock under the test's
// control and the tick called directly.

#include "AppColors.h"
#include "QGaugeTrayIcon.h"
#include "window_fixture.h"

#include <QRandomGenerator>

namespace {

// One tick of a trace: the monotonic time, the GPU and CPU readings (-1: no answer), and an
// optional action taken just before the tick: "B"/"C"/"G" select a mode, "off"/"on" the box,
// "wall+N"/"wall-N" set the wall clock N seconds forward or back, "resume" the system's resume
// from sleep, "ask WORD" a client's request for a mode, "toggle" a client's G mode toggle.
struct Step {
    double t;
    int gpu;
    int cpu;
    QString before = {};
};
using Trace = QList<Step>;

std::optional<int> reading(int value) {
    return value < 0 ? std::nullopt : std::optional<int>(value);
}

QChar letter(const QString& mode) {
    return mode.isEmpty() ? QLatin1Char('?') : mode.at(0);
}

// Runs a trace and returns the mode after each tick as letters (B, C, G).
QString run(WindowFixture& f, const Trace& trace, FakeClock& clock) {
    auto a = f.access();
    QString modes;
    for (const Step& step : trace) {
        clock.t = step.t;
        if (step.before.startsWith(QLatin1String("wall")))
            clock.wallShift += step.before.mid(4).toDouble();
        f.sim->setTemperature(GPU_SENSOR, reading(step.gpu));
        f.sim->setTemperature(CPU_SENSOR, reading(step.cpu));
        if (step.before == QLatin1String("off") || step.before == QLatin1String("on"))
            a.failsafeCB()->setChecked(step.before == QLatin1String("on"));
        else if (step.before == QLatin1String("B"))
            a.modeSwitch()->setChecked(ORVANE_GUI::ThermalMode::Balanced);
        else if (step.before == QLatin1String("C"))
            a.modeSwitch()->setChecked(ORVANE_GUI::ThermalMode::Custom);
        else if (step.before == QLatin1String("G"))
            a.modeSwitch()->setChecked(ORVANE_GUI::ThermalMode::G_Mode);
        else if (step.before == QLatin1String("resume"))
            f.window->reapplyAfterResume();
        else if (step.before.startsWith(QLatin1String("ask ")))
            a.setModeFromControl(step.before.mid(4));
        else if (step.before == QLatin1String("toggle"))
            a.toggleGModeFromControl();
        a.tick();
        modes += letter(a.mode());
    }
    return modes;
}

Trace steady(double from, double to, int gpu, int cpu) {
    Trace trace;
    for (double t = from; t <= to; t += 1)
        trace.append({t, gpu, cpu});
    return trace;
}

} // namespace

class TestWindowFailsafe : public QObject {
    Q_OBJECT

    FakeClock clock;

private slots:
    void initTestCase() {
        if (!storeIsPrivate())
            QSKIP(NO_PRIVATE_STORE);
    }
    void init() {
        clearStore();
        clock = {};
        WindowTestAccess::setClock([this] { return clock.reading(); });
    }

    void traces_data() {
        QTest::addColumn<Trace>("trace");
        QTest::addColumn<QString>("modes");
        QTest::addColumn<QStringList>("events");
        const QStringList none;
        const QString trip = QStringLiteral("Fail-safe tripped at GPU=%1 CPU=%2");
        const QString reset = QStringLiteral("Fail-safe reset");

        QTest::newRow("equal to the threshold is high, trip strictly after 8 s")
            << Trace{{0, 85, 50}, {8, 85, 50}, {8.5, 85, 50}, {9, 85, 50}} << "BBGG"
            << QStringList{trip.arg(85).arg(50)};
        QTest::newRow("CPU at its threshold")
            << Trace{{0, 50, 95}, {8.01, 50, 95}} << "BG" << QStringList{trip.arg(50).arg(95)};
        QTest::newRow("just below both thresholds")
            << steady(0, 30, 84, 94) << QString(31, 'B') << none;
        QTest::newRow("8 s of high then normal: no trip, the next run counts anew")
            << (steady(0, 8, 90, 50) + Trace{{8.5, 60, 50}} + steady(9, 17, 90, 50) +
                Trace{{17.5, 90, 50}})
            << QString(19, 'B') + "G" << QStringList{trip.arg(90).arg(50)};
        QTest::newRow("a run trips once and holds")
            << steady(0, 30, 90, 50) << QString(9, 'B') + QString(22, 'G')
            << QStringList{trip.arg(90).arg(50)};
        QTest::newRow("reset strictly after 60 s since the last high reading")
            << (steady(0, 9, 90, 50) + steady(10, 69, 60, 50) + Trace{{69.5, 60, 50}})
            << QString(9, 'B') + QString(61, 'G') + "B" << QStringList{trip.arg(90).arg(50), reset};
        QTest::newRow("a high reading while cooling restarts the wait")
            << (steady(0, 9, 90, 50) + steady(10, 39, 60, 50) + Trace{{40, 90, 50}} +
                steady(41, 100, 60, 50) + Trace{{100.5, 60, 50}})
            << QString(9, 'B') + QString(92, 'G') + "B" << QStringList{trip.arg(90).arg(50), reset};
        QTest::newRow("the fail-safe off never trips")
            << (Trace{{0, 90, 50, "off"}} + steady(1, 40, 90, 50)) << QString(41, 'B') << none;
        QTest::newRow("leaving the fail-safe's G mode in a run trips again at the next tick")
            << (steady(0, 9, 90, 50) + Trace{{10, 90, 50, "C"}, {11, 90, 50}})
            << QString(9, 'B') + "GGG" << QStringList{trip.arg(90).arg(50), trip.arg(90).arg(50)};
        QTest::newRow("the user's own G mode in a run is not remembered")
            << (Trace{{0, 90, 50, "G"}} + steady(1, 10, 90, 50) + steady(11, 80, 60, 50))
            << QString(81, 'G') << none;
        QTest::newRow("turning the fail-safe off while it holds G mode keeps G mode")
            << (steady(0, 9, 90, 50) + Trace{{10, 60, 50, "off"}, {11, 60, 50, "on"}} +
                steady(12, 100, 60, 50))
            << QString(9, 'B') + QString(92, 'G') << QStringList{trip.arg(90).arg(50)};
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
        QTest::newRow("a resume while the fail-safe holds G mode keeps it until the reset")
            << (steady(0, 9, 90, 50) + steady(10, 19, 60, 50) + Trace{{20, 60, 50, "resume"}} +
                steady(21, 69, 60, 50) + Trace{{69.5, 60, 50}})
            << QString(9, 'B') + QString(61, 'G') + "B" << QStringList{trip.arg(90).arg(50), reset};

        // Another program may not end the fail-safe's G mode: what it asks for waits for the
        // reset, and G mode asked for stays past it.
        QTest::newRow("a client's mode while the fail-safe holds G mode is what the reset restores")
            << (Trace{{0, 90, 50, "C"}} + steady(1, 9, 90, 50) +
                Trace{{10, 60, 50, "ask balanced"}} + steady(11, 69, 60, 50) +
                Trace{{69.5, 60, 50}})
            << QString(9, 'C') + QString(61, 'G') + "B" << QStringList{trip.arg(90).arg(50), reset};
        QTest::newRow("a client's G mode while the fail-safe holds it stays past the reset")
            << (Trace{{0, 90, 50, "C"}} + steady(1, 9, 90, 50) + Trace{{10, 60, 50, "ask g-mode"}} +
                steady(11, 100, 60, 50))
            << QString(9, 'C') + QString(92, 'G') << QStringList{trip.arg(90).arg(50)};
        QTest::newRow("a client's toggle while the fail-safe holds G mode waits for the reset")
            << (steady(0, 9, 90, 50) + Trace{{10, 60, 50, "toggle"}} + steady(11, 69, 60, 50) +
                Trace{{69.5, 60, 50}})
            << QString(9, 'B') + QString(61, 'G') + "B" << QStringList{trip.arg(90).arg(50), reset};

        // The delays run on the monotonic clock whatever the user does to the wall clock.
        QTest::newRow("wall clock back an hour while hot: the trip still comes after 8 s")
            << (steady(0, 4, 90, 50) + Trace{{5, 90, 50, "wall-3600"}} + steady(6, 9, 90, 50))
            << QString(9, 'B') + "G" << QStringList{trip.arg(90).arg(50)};
        QTest::newRow("wall clock forward an hour while hot: no trip before 8 s")
            << (steady(0, 1, 90, 50) + Trace{{2, 90, 50, "wall+3600"}} + steady(3, 9, 90, 50))
            << QString(9, 'B') + "G" << QStringList{trip.arg(90).arg(50)};
        QTest::newRow("wall clock back an hour while cooling: the reset still comes after 60 s")
            << (steady(0, 9, 90, 50) + steady(10, 19, 60, 50) + Trace{{20, 60, 50, "wall-3600"}} +
                steady(21, 70, 60, 50))
            << QString(9, 'B') + QString(61, 'G') + "B" << QStringList{trip.arg(90).arg(50), reset};
        QTest::newRow("wall clock forward an hour while cooling: no reset before 60 s")
            << (steady(0, 9, 90, 50) + steady(10, 19, 60, 50) + Trace{{20, 60, 50, "wall+3600"}} +
                steady(21, 70, 60, 50))
            << QString(9, 'B') + QString(61, 'G') + "B" << QStringList{trip.arg(90).arg(50), reset};
    }
    void traces() {
        QFETCH(Trace, trace);
        QFETCH(QString, modes);
        QFETCH(QStringList, events);
        WindowFixture f;
        f.build();
        f.lines->clear();
        QCOMPARE(run(f, trace, clock), modes);
        QStringList printed;
        for (const auto& line : f.printed())
            if (line.startsWith(QLatin1String("Fail-safe")))
                printed << line;
        QCOMPARE(printed, events);
        // Each trip and each reset is announced, without expiration.
        QCOMPARE(f.notices->size(), std::size_t(events.size()));
        for (const auto& notice : *f.notices) {
            QCOMPARE(notice.lines.value(2), QStringLiteral("Thermal mode changed [Fail-safe]"));
            QVERIFY(!notice.expiration);
        }
    }

    // A client's request while the fail-safe holds G mode waits for the reset, and its reply
    // says which mode the reset restores: none for G mode, which stays past it.
    void clientRepliesSayWhatTheResetRestores_data() {
        QTest::addColumn<QString>("selected"); // before the trip
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("afterReset");
        QTest::addColumn<QString>("restored");
        QTest::newRow("a mode") << "C"
                                << "ask balanced"
                                << "balanced"
                                << "B";
        QTest::newRow("G mode") << "C"
                                << "ask g-mode"
                                << ""
                                << "G";
        QTest::newRow("the toggle, from a mode the G key left") << "G key from C"
                                                                << "toggle"
                                                                << "custom"
                                                                << "C";
        QTest::newRow("the toggle, from a mode chosen in the window") << "C"
                                                                      << "toggle"
                                                                      << "balanced"
                                                                      << "B";
    }
    void clientRepliesSayWhatTheResetRestores() {
        QFETCH(QString, selected);
        QFETCH(QString, request);
        QFETCH(QString, afterReset);
        QFETCH(QString, restored);
        WindowFixture f;
        f.build();
        auto a = f.access();
        a.modeSwitch()->setChecked(ORVANE_GUI::ThermalMode::Custom);
        if (selected == QLatin1String("G key from C")) {
            a.pressGKey();
            QTRY_COMPARE(a.mode(), ORVANE_GUI::ThermalMode::G_Mode);
            a.modeSwitch()->setChecked(ORVANE_GUI::ThermalMode::Custom);
        }
        // Outside a trip a request takes effect at once, and its reply says nothing more.
        QCOMPARE(a.setModeFromControl("custom").afterReset, QString());
        run(f, steady(0, 9, 90, 50), clock);
        QCOMPARE(a.mode(), ORVANE_GUI::ThermalMode::G_Mode);
        const ControlReply reply = request == QLatin1String("toggle")
                                       ? a.toggleGModeFromControl()
                                       : a.setModeFromControl(request.mid(4));
        QCOMPARE(reply.afterReset, afterReset);
        QCOMPARE(reply.refused, QString());
        QCOMPARE(run(f, steady(10, 70, 60, 50), clock).back(), restored.at(0));
    }

    // A flood of requests that arrive faster than modes are applied: each only records what is
    // wished, and one apply, queued by the first, carries out the last.
    void aBurstOfClientRequestsIsAppliedOnce_data() {
        QTest::addColumn<bool>("hot"); // the fail-safe holds G mode
        QTest::addColumn<QStringList>("burst");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QStringList>("lines");
        QStringList turns, toggles;
        for (int i = 0; i < 3000; ++i) {
            turns << "ask g-mode"
                  << "ask balanced";
            toggles << "toggle";
        }
        QTest::newRow("modes in turn, custom last") << false << turns + QStringList{"ask custom"}
                                                    << "C" << QStringList{"Set mode Custom: ok"};
        QTest::newRow("an odd number of toggles") << false << toggles + QStringList{"toggle"} << "G"
                                                  << QStringList{"Set mode G_Mode: ok"};
        QTest::newRow("an even number of toggles: nothing changes")
            << false << toggles << "B" << QStringList{};
        QTest::newRow("toggles after a mode go back to it")
            << false << turns + QStringList{"ask custom", "toggle", "toggle"} << "C"
            << QStringList{"Set mode Custom: ok"};
        QTest::newRow("while the fail-safe holds G mode: one line, for the last")
            << true << turns << "G" << QStringList{"Requested: Balanced once the fail-safe resets"};
    }
    void aBurstOfClientRequestsIsAppliedOnce() {
        QFETCH(bool, hot);
        QFETCH(QStringList, burst);
        QFETCH(QString, mode);
        QFETCH(QStringList, lines);
        WindowFixture f;
        f.build();
        auto a = f.access();
        if (hot)
            run(f, steady(0, 9, 90, 50), clock);
        f.lines->clear();
        f.notices->clear();
        for (const QString& request : burst) {
            if (request == QLatin1String("toggle"))
                a.receiveToggleGMode();
            else
                a.receiveSetMode(request.mid(4));
        }
        QVERIFY(f.lines->isEmpty());
        a.runQueued();
        QCOMPARE(f.printed().filter(QRegularExpression("^(Set mode|Requested)")), lines);
        QCOMPARE(letter(a.mode()), mode.at(0));
        QCOMPARE(f.notices->size(), std::size_t(hot ? 0 : lines.size()));
        // Nothing more was queued.
        f.lines->clear();
        a.runQueued();
        QVERIFY(f.lines->isEmpty());
    }

    // Only fan 49 (CPU, sensor 1): the GPU position holds no unit, so nothing reads there.
    void oneFanMachine_data() {
        QTest::addColumn<int>("cpu");
        QTest::addColumn<QString>("modes");
        QTest::addColumn<QStringList>("events");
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
        WindowFixture f(R"({"fans": [{"id": 49, "sensors": [1], "rpm": 2100}],
                            "temperatures": {"1": 50}})");
        f.build();
        f.lines->clear();
        QCOMPARE(run(f, steady(0, 30, -1, cpu), clock), modes);
        QCOMPARE(f.printedMatching("Fail-safe"), events);
        QCOMPARE(f.notices->size(), std::size_t(events.size()));
    }

    void tripNoticeAndRestoredCustom() {
        WindowFixture f;
        f.build();
        auto a = f.access();
        a.gpu()->setSpeedSlider(30);
        a.cpu()->setSpeedSlider(110);
        a.settleSliders();
        a.modeSwitch()->setChecked(ORVANE_GUI::ThermalMode::Custom);
        run(f, steady(0, 9, 88, 97), clock);
        QCOMPARE(a.mode(), ORVANE_GUI::ThermalMode::G_Mode);
        QCOMPARE(f.notices->size(), std::size_t(1));
        QCOMPARE(f.notices->back().lines, (QStringList{"G-Mode", "GPU: 88°C, CPU: 97°C",
                                                       "Thermal mode changed [Fail-safe]"}));

        f.sim->clearCalls();
        run(f, steady(10, 70, 60, 60), clock);
        QCOMPARE(a.mode(), ORVANE_GUI::ThermalMode::Custom);
        QCOMPARE(f.notices->back().lines.value(0), QStringLiteral("Custom"));
        QCOMPARE(f.controlWords(1), (std::vector<std::uint32_t>{0x00000001}));
        QCOMPARE(f.controlWords(2),
                 (std::vector<std::uint32_t>{boostWord(50, 30), boostWord(49, 110)}));
    }

    // What the trip shows is the reading, not where the GPU gauge (0 to 95) pins it, and no
    // reading is "n/a" (the panel keeps the last one, 60 at the window's first tick).
    void tripShowsTheReadings_data() {
        QTest::addColumn<int>("gpu"); // -1: no answer
        QTest::addColumn<QString>("notice");
        QTest::addColumn<QString>("label"); // the GPU panel's
        QTest::newRow("above the gauge") << 97 << "GPU: 97°C, CPU: 50°C"
                                         << "97 °C";
        QTest::newRow("no reading") << -1 << "GPU: n/a, CPU: 50°C"
                                    << "60 °C";
    }
    void tripShowsTheReadings() {
        QFETCH(int, gpu);
        QFETCH(QString, notice);
        QFETCH(QString, label);
        WindowFixture f;
        f.build();
        auto a = f.access();
        run(f, steady(0, 9, gpu, 50), clock);
        QCOMPARE(a.mode(), ORVANE_GUI::ThermalMode::G_Mode);
        QCOMPARE(f.notices->back().lines.value(1), notice);
        QCOMPARE(a.gpu()->findChildren<QLabel*>().value(1)->text(), label);
    }

    void platformErrorWhileReadingCountsAsNoReading() {
        // The GPU temperature's call fails; every other call answers.
        WindowFixture f(R"({"fans": [{"id": 49, "sensors": [1]}, {"id": 50, "sensors": [6]}],
                            "temperatures": {"1": 50, "6": 50},
                            "answers": {"0x00000604": "error"}})");
        f.build();
        auto a = f.access();
        f.lines->clear();
        run(f, steady(0, 9, 50, 50), clock);
        QCOMPARE(a.mode(), ORVANE_GUI::ThermalMode::G_Mode);
        QCOMPARE(f.printedMatching("Fail-safe"),
                 QStringList{"Fail-safe tripped at GPU=n/a CPU=50"});
        QCOMPARE(a.gpu()->getTemp(), -1); // never shown
        QCOMPARE(a.cpu()->getTemp(), 50);
        // The tray step still runs: the CPU line follows the reading, the GPU line is marked.
        run(f, Trace{{10, 50, 51}}, clock);
        QGaugeTrayIcon expected(
            std::pair{ORVANE_GUI::GPU_COLOR_LIMITS, ORVANE_GUI::CPU_COLOR_LIMITS});
        expected.update({std::nullopt, 51});
        QCOMPARE(a.tray()->icon().pixmap(QSize(16, 16), 1.0).toImage(), expected.toImage());
        // ... and still saved.
        QCOMPARE(a.settings().value("app/mode").text, ORVANE_GUI::ThermalMode::G_Mode);
    }

    void indicatorFollowsTheStates() {
        WindowFixture f;
        f.build();
        auto a = f.access();
        const auto style = [&](Colors colour) {
            return QStringLiteral("QLabel { min-height: 14px; min-width: 14px; max-height: 14px; "
                                  "max-width: 14px; border: 1px solid %1; border-radius: 7px; "
                                  "background: %2; }")
                .arg(value(Colors::GREY), value(colour));
        };
        QCOMPARE(a.indicator()->styleSheet(), style(Colors::GREEN));
        QCOMPARE(a.indicator()->toolTip(), QStringLiteral("Normal"));

        run(f, {{0, 90, 50}, {5, 90, 50}}, clock);
        QCOMPARE(a.indicator()->styleSheet(), style(Colors::GREEN)); // the tick does not refresh it
        const QString lastHigh = QStringLiteral("Last high temp at ") +
                                 QDateTime::fromSecsSinceEpoch(qint64(T0) + 9)
                                     .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        run(f, {{9.75, 90, 50}}, clock); // trips
        QCOMPARE(a.indicator()->styleSheet(), style(Colors::RED));
        QCOMPARE(a.indicator()->toolTip(), lastHigh);
        run(f, steady(10, 70, 60, 50), clock); // resets
        QCOMPARE(a.indicator()->styleSheet(), style(Colors::YELLOW));
        QCOMPARE(a.indicator()->toolTip(), lastHigh);

        a.failsafeCB()->setChecked(false);
        QCOMPARE(a.indicator()->styleSheet(), style(Colors::DARK_GREY));
        QCOMPARE(a.indicator()->toolTip(), QStringLiteral("Normal"));
        run(f, {{80, 90, 50}}, clock); // recorded while off: shown at the next mode change
        a.modeSwitch()->setChecked(ORVANE_GUI::ThermalMode::Custom);
        QCOMPARE(a.indicator()->styleSheet(), style(Colors::YELLOW));
        a.failsafeCB()->setChecked(true);
        QCOMPARE(a.indicator()->styleSheet(), style(Colors::GREEN));
    }

    void thresholdTakesEffectAtTheNextTick() {
        WindowFixture f;
        f.build();
        auto a = f.access();
        a.limitGPU()->setCurrentText(QStringLiteral("50"));
        QCOMPARE(a.gpuThreshold(), 50);
        QCOMPARE(run(f, steady(0, 9, 50, 40), clock), QString(9, 'B') + "G");
    }

    // The implementation against a small model of the fail-safe's state table.
    void matchesTheStateTableOnRandomTraces() {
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
                if (newMode == mode)
                    return;
                mode = newMode;
                if (newMode != 'G' && (state == State::Tripped || state == State::Cooling))
                    state = state == State::Tripped ? State::Rising : State::Seen;
            }
            void toggle() {
                on = !on;
                state = State::Clear;
            }
        };

        WindowFixture f;
        f.build();
        auto a = f.access();
        QRandomGenerator random(20240611);
        const QString modes = QStringLiteral("BCG");
        const int traces = 2000;
        int totalTrips = 0, totalResets = 0;
        for (int i = 0; i < traces; ++i) {
            // Start every trace from the Clear state in Balanced with the fail-safe on.
            a.modeSwitch()->setChecked(ORVANE_GUI::ThermalMode::Balanced);
            a.failsafeCB()->setChecked(false);
            a.failsafeCB()->setChecked(true);
            Model model;
            int trips = 0, resets = 0;
            f.lines->clear();
            // Long high and normal stretches so that trips and resets both happen.
            bool high = false;
            double t = clock.t;
            const int switchEvery = 4 + random.bounded(30); // how long the stretches last
            for (int step = 0; step < 100; ++step) {
                // Normal stretches last longer, so that cooling can reach its end.
                if (random.bounded(high ? switchEvery : 3 * switchEvery) == 0)
                    high = !high;
                t += 0.25 * (1 + random.bounded(12)); // 0.25 s .. 3 s
                const int event = random.bounded(150);
                if (event == 0) {
                    a.failsafeCB()->setChecked(!a.failsafeCB()->isChecked());
                    model.toggle();
                } else if (event == 1) {
                    const QChar mode = modes.at(random.bounded(3));
                    a.modeSwitch()->setChecked(mode == 'B'   ? ORVANE_GUI::ThermalMode::Balanced
                                               : mode == 'C' ? ORVANE_GUI::ThermalMode::Custom
                                                             : ORVANE_GUI::ThermalMode::G_Mode);
                    model.select(mode);
                }
                // An absent reading is as high as a hot one.
                const int gpu = high ? (random.bounded(3) == 0 ? -1 : 85 + random.bounded(10))
                                     : 40 + random.bounded(45);
                f.sim->setTemperature(GPU_SENSOR, reading(gpu));
                f.sim->setTemperature(CPU_SENSOR, 50);
                clock.t = t;
                a.tick();
                model.tick(high, t, trips, resets);
                if (letter(a.mode()) != model.mode ||
                    a.failsafeRemembered().has_value() !=
                        (model.state == State::Tripped || model.state == State::Cooling)) {
                    QFAIL(qPrintable(QStringLiteral("trace %1 step %2: window %3, model %4")
                                         .arg(i)
                                         .arg(step)
                                         .arg(a.mode(), QString(model.mode))));
                }
            }
            QCOMPARE(f.printedMatching("Fail-safe tripped").size(), trips);
            QCOMPARE(f.printedMatching("Fail-safe reset").size(), resets);
            totalTrips += trips;
            totalResets += resets;
        }
        qInfo("%d traces: %d trips, %d resets", traces, totalTrips, totalResets);
        // The traces did exercise both transitions.
        QVERIFY(totalTrips > traces / 4);
        QVERIFY(totalResets > traces / 10);
    }
};

QTEST_MAIN(TestWindowFailsafe)
#include "tst_window_failsafe.moc"
