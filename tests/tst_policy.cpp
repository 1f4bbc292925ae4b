// SPDX-License-Identifier: GPL-3.0-or-later
// The policy alone on the simulated laptop: its start, the G key, the power source, the resume,
// a refused mode and when the values kept between runs are written; no window, no display.

#include "policy_fixture.h"
#include "window_store.h"

#include <QSignalSpy>

namespace {

using Origin = ThermalPolicy::Origin;

const QString DEFAULT_CURVE = QStringLiteral("40:20,60:40,75:80,85:120");

QMap<QString, QString> onDisk() {
    return storeOnDisk(STORE_ORGANIZATION, STORE_APPLICATION);
}

void store(const QList<QPair<QString, QVariant>>& values) {
    replaceStoreOnDisk(STORE_ORGANIZATION, STORE_APPLICATION, values);
}

ThermalMode modeOfLetter(QChar letter) {
    return letter == 'C'   ? ThermalMode::Custom
           : letter == 'G' ? ThermalMode::G_Mode
                           : ThermalMode::Balanced;
}

} // namespace

class TestPolicy : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        if (!storeIsPrivate())
            QSKIP(NO_PRIVATE_STORE);
    }
    void init() { clearStore(); }

    // Balanced reaches the firmware first, whatever is stored; the stored mode follows as a
    // change, a stored Custom with its stored boosts.
    void startAppliesBalancedThenTheStoredMode_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("nothing stored") << "" << QStringList{"Set mode Balanced: ok"};
        QTest::newRow("G mode") << "G_Mode"
                                << QStringList{"Set mode Balanced: ok", "Set mode G_Mode: ok"};
        QTest::newRow("Custom") << "Custom"
                                << QStringList{"Set mode Balanced: ok", "Set mode Custom: ok",
                                               "Set GPU fan speed to 90: ok",
                                               "Set CPU fan speed to 30: ok"};
    }
    void startAppliesBalancedThenTheStoredMode() {
        QFETCH(QString, stored);
        QFETCH(QStringList, lines);
        if (!stored.isEmpty())
            store({{"app/mode", stored}, {"app/fan/cpu/speed", "30"}, {"app/fan/gpu/speed", "90"}});
        PolicyFixture f;
        f.start();
        QCOMPARE(f.printedMatching("Set "), lines);
        QCOMPARE(f.printed().first(), "Settings location: " + f.policy->settings().fileName());
        // The first tick ran within the start.
        QCOMPARE(f.policy->readings(), (Readings{60, 2600, 55, 2100}));
    }

    // The G key goes to G mode remembering the mode it left, and back to it; from G mode it
    // did not choose, back to Balanced. Each press is announced, the notice expiring.
    void gKeyToggles_data() {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("afterPresses"); // the mode after each press
        QTest::newRow("from Balanced") << "B"
                                       << "GBG";
        QTest::newRow("from Custom") << "C"
                                     << "GCG";
        QTest::newRow("from a G mode it did not choose") << "G"
                                                         << "BGB";
    }
    void gKeyToggles() {
        QFETCH(QString, start);
        QFETCH(QString, afterPresses);
        PolicyFixture f;
        ThermalPolicy& policy = f.start();
        policy.choose(modeOfLetter(start.at(0)), Origin::Click);
        f.notices->clear();
        QString seen;
        for (int press = 0; press < afterPresses.size(); ++press) {
            policy.pressGKey();
            seen += modeName(policy.mode()).at(0);
        }
        QCOMPARE(seen, afterPresses);
        QCOMPARE(f.notices->size(), std::size_t(afterPresses.size()));
        QCOMPARE(f.notices->front().lines,
                 (QStringList{modeName(modeOfLetter(afterPresses.at(0))).replace('_', '-'),
                              "GPU: 60°C, CPU: 55°C", "Thermal mode changed"}));
        QVERIFY(!f.notices->front().lasting);
    }

    // The G key while the fail-safe holds G mode goes back to what the key left, and the
    // fail-safe then has nothing to restore: it trips anew while the heat lasts.
    void gKeyDuringATrip() {
        PolicyFixture f;
        ThermalPolicy& policy = f.start();
        policy.choose(ThermalMode::Custom, Origin::Click);
        f.sim->setTemperature(GPU_SENSOR, 90);
        for (f.clock.t = 0; f.clock.t <= 9; f.clock.t += 1)
            policy.tick();
        QVERIFY(policy.failsafe().holdsGMode());
        policy.pressGKey();
        QCOMPARE(policy.mode(), ThermalMode::Balanced);
        QVERIFY(!policy.failsafe().holdsGMode());
        f.clock.t = 10;
        policy.tick();
        QCOMPARE(policy.mode(), ThermalMode::G_Mode);
        QCOMPARE(policy.failsafe().remembered(), std::optional(ThermalMode::Balanced));
    }

    // The source told, then its changes ("b" battery, "c" charger), and the mode after each;
    // only a switch to a source with a mode of its own prints a line, and only a change of mode
    // shows a notice. While the fail-safe holds G mode ("hot"), the switch chooses what its
    // reset restores.
    void powerSource_data() {
        QTest::addColumn<QString>("battery"); // empty: keep
        QTest::addColumn<QString>("charger");
        QTest::addColumn<bool>("hot");
        QTest::addColumn<QString>("sources");
        QTest::addColumn<QString>("modes");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<int>("notices");
        QTest::newRow("both set") << "B"
                                  << "G" << false << "cbbc"
                                  << "GBBG"
                                  << QStringList{"On charger: G_Mode", "On battery: Balanced",
                                                 "On charger: G_Mode"}
                                  << 3;
        QTest::newRow("only the charger's") << ""
                                            << "C" << false << "bcb"
                                            << "BCC" << QStringList{"On charger: Custom"} << 1;
        QTest::newRow("the mode in force already")
            << "B"
            << "" << false << "b"
            << "B" << QStringList{"On battery: Balanced"} << 0;
        QTest::newRow("during a trip: what the reset restores")
            << "C"
            << "" << true << "b"
            << "G" << QStringList{"On battery: Custom once the fail-safe resets"} << 0;
        QTest::newRow("during a trip, G mode: nothing to restore")
            << "G"
            << "" << true << "b"
            << "G"
            << QStringList{"On battery: G_Mode, in force already: the fail-safe restores nothing"}
            << 0;
    }
    void powerSource() {
        QFETCH(QString, battery);
        QFETCH(QString, charger);
        QFETCH(bool, hot);
        QFETCH(QString, sources);
        QFETCH(QString, modes);
        QFETCH(QStringList, lines);
        QFETCH(int, notices);
        PolicyFixture f;
        ThermalPolicy& policy = f.start();
        QVERIFY(!policy.followsPowerSource());
        QSignalSpy followed(&policy, &ThermalPolicy::powerSourceFollowed);
        if (!battery.isEmpty())
            policy.setPowerSourceMode(true, modeOfLetter(battery.at(0)));
        if (!charger.isEmpty())
            policy.setPowerSourceMode(false, modeOfLetter(charger.at(0)));
        QVERIFY(policy.followsPowerSource());
        QVERIFY(!followed.isEmpty());
        if (hot) {
            f.sim->setTemperature(GPU_SENSOR, 90);
            for (f.clock.t = 0; f.clock.t <= 9; f.clock.t += 1)
                policy.tick();
            QCOMPARE(policy.mode(), ThermalMode::G_Mode);
        }
        f.notices->clear();
        QString seen;
        for (const QChar source : sources) {
            policy.powerSourceIs(source == 'b');
            seen += modeName(policy.mode()).at(0);
        }
        QCOMPARE(seen, modes);
        QCOMPARE(f.printedMatching("On "), lines);
        QCOMPARE(f.notices->size(), std::size_t(notices));
        // Stored at once, as the mode's name or "keep".
        QCOMPARE(onDisk().value("app/power/battery_mode"),
                 battery.isEmpty() ? QString() : modeName(modeOfLetter(battery.at(0))));
        if (hot) {
            f.sim->setTemperature(GPU_SENSOR, 60);
            for (f.clock.t = 10; f.clock.t <= 80; f.clock.t += 1)
                policy.tick();
            QCOMPARE(policy.mode(), modeOfLetter(battery.at(0)));
        }
    }

    // After a resume the mode in force is applied again, Custom with both boosts, with a line
    // and no notice.
    void resumeReappliesTheMode() {
        PolicyFixture f;
        ThermalPolicy& policy = f.start();
        policy.setBoosts(40, 90);
        policy.choose(ThermalMode::Custom, Origin::Click);
        f.sim->clearCalls();
        f.lines->clear();
        f.notices->clear();
        policy.resumed();
        QCOMPARE(f.printed(),
                 (QStringList{"Resumed: applying Custom", "Set mode Custom: ok",
                              "Set GPU fan speed to 40: ok", "Set CPU fan speed to 90: ok"}));
        QCOMPARE(f.controlWords(2),
                 (std::vector<std::uint32_t>{boostWord(50, 40), boostWord(49, 90)}));
        QVERIFY(f.notices->empty());
    }

    // A mode the firmware refuses, other than G mode, stops the policy and says why; G mode
    // refused is told and the watch goes on.
    void refusedModes() {
        PolicyFixture f(R"({"fans": [{"id": 49, "sensors": [1]}, {"id": 50, "sensors": [6]}],
                            "temperatures": {"1": 50, "6": 50}, "refuseModes": [0, 171]})");
        ThermalPolicy& policy = f.start();
        QSignalSpy refused(&policy, &ThermalPolicy::refused);
        policy.pressGKey();
        QVERIFY(refused.isEmpty());
        QCOMPARE(f.notices->front().lines,
                 (QStringList{"G mode not set", "the firmware refused it"}));
        policy.choose(ThermalMode::Custom, Origin::Click);
        QCOMPARE(refused.size(), 1);
        QCOMPARE(refused.front().value(0).toString(), "Failed to set mode Custom");
        QCOMPARE(refused.front().value(1).toString(), "Program is terminated");
        QVERIFY(policy.stopped());
        f.sim->clearCalls();
        policy.tick();
        policy.pressGKey();
        QVERIFY(f.sim->calls().empty());
    }

    // The values kept between runs are written at the end of the tick in which one changed,
    // all of them together, and not at a tick where none did.
    void valuesAreWrittenAtTheTickAfterAChange() {
        PolicyFixture f;
        ThermalPolicy& policy = f.start();
        QCOMPARE(onDisk().value("app/mode"), "Balanced");
        store({{"app/mode", "Custom"}});
        policy.tick();
        QCOMPARE(onDisk(), (QMap<QString, QString>{{"app/mode", "Custom"}}));
        policy.setCpuThreshold(70);
        QCOMPARE(onDisk().value("app/fan/cpu/threshold_temp"), QString());
        policy.tick();
        QCOMPARE(onDisk(), (QMap<QString, QString>{{"app/mode", "Balanced"},
                                                   {"app/fan/cpu/speed", "60"},
                                                   {"app/fan/gpu/speed", "60"},
                                                   {"app/fan/cpu/threshold_temp", "70"},
                                                   {"app/fan/gpu/threshold_temp", "85"},
                                                   {"app/failsafe_is_on_flag", "true"},
                                                   {"app/fan/gpu/follows", "slider"},
                                                   {"app/fan/gpu/curve", DEFAULT_CURVE},
                                                   {"app/fan/cpu/follows", "slider"},
                                                   {"app/fan/cpu/curve", DEFAULT_CURVE},
                                                   {"app/fan/hysteresis", "3"},
                                                   {"app/fan/response", "5"}}));
    }
};

QTEST_GUILESS_MAIN(TestPolicy)
#include "tst_policy.moc"
