// SPDX-License-Identifier: GPL-3.0-or-later
// The fail-safe as the window and the tray show it, on the simulated laptop, with the clock under
// the test's control and the tick called directly; its state table is the policy's
// (tst_policy_failsafe).

#include "AppColors.h"
#include "QGaugeTrayIcon.h"
#include "failsafe_trace.h"
#include "window_fixture.h"

namespace {

// An empty mode gives '?' instead of an out-of-range access at index 0. The comparison then fails
// with a readable string.
QChar letter(const QString& mode) {
    return mode.isEmpty() ? QLatin1Char('?') : mode.at(0);
}

// Runs a trace and returns the mode after each tick as letters (B, C, G).
// A step's action before its tick: "B"/"C"/"G" select a mode, "off"/"on" the box.
QString run(WindowFixture& f, const Trace& trace, FakeClock& clock) {
    auto a = f.access();
    QString modes;
    for (const Step& step : trace) {
        clock.t = step.t;
        f.sim->setTemperature(GPU_SENSOR, reading(step.gpu));
        f.sim->setTemperature(CPU_SENSOR, reading(step.cpu));
        if (step.before == QLatin1String("off") || step.before == QLatin1String("on"))
            a.failsafeCB()->setChecked(step.before == QLatin1String("on"));
        else if (step.before == QLatin1String("B"))
            a.modeSwitch()->setChecked(ModeName::Balanced);
        else if (step.before == QLatin1String("C"))
            a.modeSwitch()->setChecked(ModeName::Custom);
        else if (step.before == QLatin1String("G"))
            a.modeSwitch()->setChecked(ModeName::G_Mode);
        a.tick();
        modes += letter(a.mode());
    }
    return modes;
}

} // namespace

class TestWindowFailsafe : public QObject {
    Q_OBJECT

    FakeClock clock;

private slots:
    void initTestCase() {
        // The tests clear the settings store before each run, so without a private one they would
        // wipe the user's own settings. A skip here skips every test of the class.
        if (!storeIsPrivate())
            QSKIP(NO_PRIVATE_STORE);
    }
    void init() {
        // This runs before each test and each data row. The window saves its mode in the store,
        // and the clock keeps its time and wall shift, so either would leak from one row into the
        // next.
        clearStore();
        clock = {};
        // The window reads the clock through this callback. It captures the test object, so
        // changes to the clock member are seen at once, without setting the callback again.
        WindowTestAccess::setClock([this] { return clock.reading(); });
    }

    void tripNoticeAndRestoredCustom() {
        WindowFixture f;
        f.build();
        auto a = f.access();
        a.gpu()->setSpeedSlider(30);
        a.cpu()->setSpeedSlider(110);
        a.settleSliders();
        a.modeSwitch()->setChecked(ModeName::Custom);
        run(f, steady(0, 9, 88, 97), clock);
        QCOMPARE(a.mode(), ModeName::G_Mode);
        QCOMPARE(f.notices->size(), std::size_t(1));
        QCOMPARE(f.notices->back().lines, (QStringList{"G-Mode", "GPU: 88°C, CPU: 97°C",
                                                       "Thermal mode changed [Fail-safe]"}));

        f.sim->clearCalls();
        run(f, steady(10, 70, 60, 60), clock);
        QCOMPARE(a.mode(), ModeName::Custom);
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
        QCOMPARE(a.mode(), ModeName::G_Mode);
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
        QCOMPARE(a.mode(), ModeName::G_Mode);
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
        QCOMPARE(a.settings().value("app/mode").text, ModeName::G_Mode);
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
        a.modeSwitch()->setChecked(ModeName::Custom);
        QCOMPARE(a.indicator()->styleSheet(), style(Colors::YELLOW));
        a.failsafeCB()->setChecked(true);
        QCOMPARE(a.indicator()->styleSheet(), style(Colors::GREEN));
    }
};

QTEST_MAIN(TestWindowFailsafe)
#include "tst_window_failsafe.moc"
