// SPDX-License-Identifier: GPL-3.0-or-later
// The modes that follow the power source, with the source's watch in the test's hands: the tray
// menu's choices, their storage, each switch's line and notice, and the fail-safe first.
#include "AppColors.h"
#include "SettingsKey.h"
#include "window_fixture.h"

#include <QAction>

namespace {

// The watch the window starts; the test tells it the source.
struct PowerSourceStandIn {
    int started = 0;
    std::function<void(bool)> changed;
    void tell(bool onBattery) {
        QVERIFY(changed);
        changed(onBattery);
    }
};

struct NoWatch : PowerSourceWatch {};

QChar letter(const QString& mode) {
    return mode.isEmpty() ? QLatin1Char('?') : mode.at(0);
}

} // namespace

class TestWindowPowerSource : public QObject {
    Q_OBJECT

    PowerSourceStandIn source;
    FakeClock clock;

    // Stores the two choices (empty: none stored) before the window is built.
    static void store(const QString& battery, const QString& charger) {
        QList<QPair<QString, QVariant>> values;
        if (!battery.isEmpty())
            values.append({SettingsKey::BatteryMode.text(), battery});
        if (!charger.isEmpty())
            values.append({SettingsKey::ChargerMode.text(), charger});
        replaceStoreOnDisk(ORVANE_GUI::APP_URL, QStringLiteral("DOVO"), values);
    }

private slots:
    void initTestCase() {
        if (!storeIsPrivate())
            QSKIP(NO_PRIVATE_STORE);
    }
    void init() {
        clearStore();
        source = {};
        clock = {};
        WindowTestAccess::setClock([this] { return clock.reading(); });
        WindowTestAccess::setPowerSourceWatch([this](std::function<void(bool)> changed) {
            ++source.started;
            source.changed = std::move(changed);
            return std::make_unique<NoWatch>();
        });
    }

    // The source told at start, then its changes ("b" battery, "c" charger), and the mode after
    // each; only a switch to a source with a mode of its own prints a line, and only a change of
    // mode shows a notice.
    void switches_data() {
        QTest::addColumn<QString>("battery");
        QTest::addColumn<QString>("charger");
        QTest::addColumn<QString>("sources");
        QTest::addColumn<QString>("modes");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<int>("notices");
        QTest::newRow("both set") << "Balanced"
                                  << "G_Mode"
                                  << "cbbc"
                                  << "GBBG"
                                  << QStringList{"On charger: G_Mode", "On battery: Balanced",
                                                 "On charger: G_Mode"}
                                  << 3;
        QTest::newRow("only the charger's") << "keep"
                                            << "Custom"
                                            << "bcb"
                                            << "BCC" << QStringList{"On charger: Custom"} << 1;
        QTest::newRow("the mode in force already")
            << "Balanced"
            << ""
            << "b"
            << "B" << QStringList{"On battery: Balanced"} << 0;
    }
    void switches() {
        QFETCH(QString, battery);
        QFETCH(QString, charger);
        QFETCH(QString, sources);
        QFETCH(QString, modes);
        QFETCH(QStringList, lines);
        QFETCH(int, notices);
        store(battery, charger);
        WindowFixture f;
        f.build();
        auto a = f.access();
        f.program->followPowerSource();
        QCOMPARE(source.started, 1);
        QString seen;
        for (const QChar s : sources) {
            source.tell(s == 'b');
            seen += letter(a.mode());
        }
        QCOMPARE(seen, modes);
        QCOMPARE(f.printedMatching("On "), lines);
        QCOMPARE(f.notices->size(), std::size_t(notices));
        if (notices > 0)
            QCOMPARE(f.notices->back().lines.value(2), QStringLiteral("Thermal mode changed"));
    }

    // Off by default: nothing is watched, and a stored value that names no mode keeps it so.
    void offByDefault_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("nothing stored") << "" << QStringList{};
        QTest::newRow("keep") << "keep" << QStringList{};
        QTest::newRow("not a mode")
            << "Turbo"
            << QStringList{"Stored app/power/battery_mode \"Turbo\" is not a mode: the mode is "
                           "kept as it is"};
    }
    void offByDefault() {
        QFETCH(QString, stored);
        QFETCH(QStringList, lines);
        store(stored, stored);
        WindowFixture f;
        f.build();
        auto a = f.access();
        f.program->followPowerSource();
        QCOMPARE(source.started, 0);
        QVERIFY(a.choice("On battery", "Keep as it is")->isChecked());
        QVERIFY(a.choice("On charger", "Keep as it is")->isChecked());
        QCOMPARE(f.printedMatching("Stored app/power/battery_mode"), lines);
    }

    // A choice from the menu is stored at once, starts the watch, and applies to the source in
    // force; Restore Default takes it back to "Keep as it is".
    void menuChoice() {
        WindowFixture f;
        f.build();
        auto a = f.access();
        f.program->followPowerSource();
        QCOMPARE(source.started, 0);
        a.choice("On battery", "G mode")->trigger();
        QCOMPARE(source.started, 1);
        QCOMPARE(a.mode(), ModeName::Balanced); // the source is not known yet
        QVERIFY(a.choice("On battery", "G mode")->isChecked());
        QVERIFY(!a.choice("On battery", "Keep as it is")->isChecked());
        source.tell(false);
        QCOMPARE(a.mode(), ModeName::Balanced);
        a.choice("On charger", "Custom")->trigger();
        QCOMPARE(a.mode(), ModeName::Custom);
        QCOMPARE(source.started, 1);
        {
            const auto stored = storeOnDisk(ORVANE_GUI::APP_URL, QStringLiteral("DOVO"));
            QCOMPARE(stored.value(SettingsKey::BatteryMode.text()), "G_Mode");
            QCOMPARE(stored.value(SettingsKey::ChargerMode.text()), "Custom");
        }
        BoxAnswerer answerer;
        answerer.answer(QStringLiteral("Reset"));
        a.clearAppSettings();
        QVERIFY(a.choice("On battery", "Keep as it is")->isChecked());
        QVERIFY(a.choice("On charger", "Keep as it is")->isChecked());
        source.tell(true);
        QCOMPARE(f.printedMatching("On "), (QStringList{"On charger: Custom"}));
    }

    // While the fail-safe holds G mode, a switch of source changes the mode its reset restores,
    // not the mode in force.
    void failsafeComesFirst() {
        store("Balanced", "Custom");
        WindowFixture f;
        f.build();
        auto a = f.access();
        f.program->followPowerSource();
        source.tell(false);
        QCOMPARE(a.mode(), ModeName::Custom);
        f.sim->setTemperature(GPU_SENSOR, 90);
        for (clock.t = 0; clock.t <= 9; clock.t += 1)
            a.tick();
        QCOMPARE(a.mode(), ModeName::G_Mode);
        f.sim->clearCalls();
        source.tell(true);
        QCOMPARE(a.mode(), ModeName::G_Mode);
        QVERIFY(f.controlWords(1).empty());
        QCOMPARE(f.printed().constLast(), "On battery: Balanced once the fail-safe resets");
        f.sim->setTemperature(GPU_SENSOR, 60);
        for (clock.t = 10; clock.t <= 70; clock.t += 1)
            a.tick();
        QCOMPARE(a.mode(), ModeName::Balanced);
        QCOMPARE(f.printedMatching("Fail-safe reset").size(), 1);
    }

    // G mode chosen for the source in force while the fail-safe holds G mode: nothing is left to
    // restore, so the state, the dot and the control interface agree that the fail-safe no
    // longer holds it, and the reset restores nothing.
    void gModeForTheSourceWhileTheFailsafeHoldsIt() {
        store("Balanced", "Custom");
        WindowFixture f;
        f.build();
        auto a = f.access();
        f.program->followPowerSource();
        source.tell(false);
        f.sim->setTemperature(GPU_SENSOR, 90);
        for (clock.t = 0; clock.t <= 9; clock.t += 1)
            a.tick();
        QCOMPARE(a.failsafeRemembered(), std::optional<QString>(ModeName::Custom));
        a.choice("On charger", "G mode")->trigger();
        QCOMPARE(a.failsafeRemembered(), std::nullopt);
        QVERIFY(a.indicator()->styleSheet().contains(value(Colors::YELLOW)));
        QCOMPARE(f.printed().constLast(),
                 "On charger: G_Mode, in force already: the fail-safe restores nothing");
        f.sim->setTemperature(GPU_SENSOR, 60);
        for (clock.t = 10; clock.t <= 80; clock.t += 1)
            a.tick();
        QCOMPARE(a.mode(), ModeName::G_Mode);
        QCOMPARE(f.printedMatching("Fail-safe reset"), QStringList());
    }
};

QTEST_MAIN(TestWindowPowerSource)
#include "tst_window_power_source.moc"
