// SPDX-License-Identifier: GPL-3.0-or-later
// The policy alone on the laptop's firmware as the kernel's interfaces give it (emulated_laptop.h,
// read as a plain tree): what it does when another program changes the platform profile, with
// the fail-safe's clock in the test's hands, and the GPU fan on its curve; no window, no
// display.

#include "emulated_laptop.h"
#include "linux/PlatformProfile.h"
#include "linux/SysfsEnvironment.h"
#include "policy_fixture.h"
#include "window_store.h"

namespace {

// Custom with the GPU fan on the curve 40:20,60:40,75:80,85:120, 3 °C of hysteresis and 5 s of
// response; the CPU fan on its slider at 30.
void storeCustomWithAGpuCurve() {
    replaceStoreOnDisk(STORE_ORGANIZATION, STORE_APPLICATION,
                       {{"app/mode", "Custom"},
                        {"app/fan/cpu/speed", "30"},
                        {"app/fan/gpu/follows", "curve"},
                        {"app/fan/gpu/curve", "40:20,60:40,75:80,85:120"}});
}

// The policy on the emulated laptop's tree, as the program finds it.
ThermalPolicy& startOn(PolicyFixture& f, const EmulatedLaptop& laptop) {
    const std::string root = laptop.root().toStdString();
    f.dovo = std::make_unique<DOVOThermal>(
        sysfsEnvironment(root, [root] { return kernelPlatformProfile(root + "/sys"); }));
    return f.start();
}

QString millidegrees(int celsius) {
    return QString::number(celsius * 1000);
}

} // namespace

class TestPolicyLaptopSysfs : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        if (!storeIsPrivate())
            QSKIP(NO_PRIVATE_STORE);
    }
    void init() { clearStore(); }

    // Another program keeps writing the profile: told once a minute at most, in a series of its
    // own, held as what the firmware has now and not fought; a client's mode then is written
    // again, though it is the mode in force, and ends it. While the fail-safe holds G mode each
    // write is undone at once.
    void aProfileChangedFromOutside() {
        EmulatedLaptop laptop;
        QVERIFY(laptop.add(QStringList{TWO_FANS, WITH_CUSTOM}));
        PolicyFixture f;
        ThermalPolicy& policy = startOn(f, laptop);
        f.lines->clear();
        f.notices->clear();
        const auto outsideWritesAt = [&](double t, const QString& profile) {
            f.clock.t = t;
            QVERIFY(laptop.change(CLASS_PROFILE, profile));
            policy.tick();
        };
        outsideWritesAt(1, "low-power");
        outsideWritesAt(2, "balanced-performance");
        outsideWritesAt(60, "low-power");
        outsideWritesAt(61, "quiet");
        QCOMPARE(f.printed(), (QStringList{"Firmware changed by another program: profile "
                                           "low-power in Balanced (kept until a mode is chosen)",
                                           "Firmware changed by another program: profile quiet "
                                           "in Balanced (kept until a mode is chosen)"}));
        QCOMPARE(f.notices->size(), std::size_t{2});
        QCOMPARE(f.notices->back(),
                 (PolicyNotice{{"Firmware changed by another program",
                                "Orvane's mode: Balanced, the firmware now: profile quiet",
                                "kept until a mode is chosen"},
                               true,
                               "outside"}));
        QCOMPARE(policy.firmwareNow(), std::optional<QString>("profile quiet"));
        QCOMPARE(laptop.read(CLASS_PROFILE), QString("quiet"));

        f.requests->setMode(ThermalMode::Balanced);
        f.runQueued();
        QCOMPARE(laptop.read(CLASS_PROFILE), QString("balanced"));
        QCOMPARE(policy.firmwareNow(), std::nullopt);

        QVERIFY(laptop.change(LAPTOP + "temp2_input", "97000"));
        for (f.clock.t = 200; f.clock.t <= 209; f.clock.t += 1)
            policy.tick();
        QVERIFY(policy.failsafe().holdsGMode());
        f.lines->clear();
        outsideWritesAt(210, "low-power");
        QCOMPARE(laptop.read(CLASS_PROFILE), QString("performance"));
        outsideWritesAt(211, "low-power");
        QCOMPARE(laptop.read(CLASS_PROFILE), QString("performance"));
        QCOMPARE(f.printedMatching("Set mode G_Mode: ok").size(), 2);
        QCOMPARE(f.printedMatching("Firmware changed by another program"),
                 QStringList{"Firmware changed by another program: profile low-power in G mode (G "
                             "mode set again for the fail-safe)"});
        QCOMPARE(policy.firmwareNow(), std::nullopt);
    }

    // The GPU warms from 40 to 80 °C and cools back, 5 °C a second: fan1_boost (the "GPU Fan")
    // rises with the curve at once and falls only 3 °C below where each boost was set and 5 s
    // later. The CPU's fan2_boost keeps its slider's 30 throughout. Then a trip at the 85 °C
    // threshold: G mode, and after a minute at 50 °C Custom with the curve's boost for 50 °C.
    void aGpuRampAlongTheCurve() {
        EmulatedLaptop laptop;
        QVERIFY(laptop.add(QStringList{TWO_FANS, WITH_CUSTOM}));
        QVERIFY(laptop.change(LAPTOP + "temp2_input", millidegrees(40)));
        storeCustomWithAGpuCurve();
        PolicyFixture f;
        ThermalPolicy& policy = startOn(f, laptop);
        QStringList boosts{laptop.read(LAPTOP + "fan1_boost").value_or("?")};
        const QList<int> ramp{45, 50, 55, 60, 65, 70, 75, 80, 75, 70, 65, 60, 55, 50, 45, 40};
        for (int i = 0; i < ramp.size(); ++i) {
            f.clock.t = i + 1;
            QVERIFY(laptop.change(LAPTOP + "temp2_input", millidegrees(ramp[i])));
            policy.tick();
            boosts << laptop.read(LAPTOP + "fan1_boost").value_or("?");
        }
        // Down from 80 °C the boost holds for 5 s from the first tick 3 °C below (75 °C), then
        // takes the curve's for 50 °C; the next fall, from 45 °C on, has not lasted 5 s at the
        // end.
        QCOMPARE(boosts.join(u' '), QString("20 25 30 35 40 53 67 80 100 100 100 100 100 100 "
                                            "30 30 30"));
        QCOMPARE(laptop.read(LAPTOP + "fan2_boost"), QString("30"));

        f.lines->clear();
        double t = ramp.size() + 1;
        QVERIFY(laptop.change(LAPTOP + "temp2_input", millidegrees(85)));
        for (; !policy.failsafe().holdsGMode(); ++t) {
            QVERIFY2(t < 40, "the fail-safe trips at the threshold");
            f.clock.t = t;
            policy.tick();
        }
        QCOMPARE(laptop.read(CLASS_PROFILE), QString("performance"));
        QVERIFY(laptop.change(LAPTOP + "temp2_input", millidegrees(50)));
        for (; policy.failsafe().holdsGMode(); ++t) {
            QVERIFY2(t < 200, "the fail-safe resets");
            f.clock.t = t;
            policy.tick();
        }
        QCOMPARE(laptop.read(CLASS_PROFILE), QString("custom"));
        QCOMPARE(laptop.read(LAPTOP + "fan1_boost"), QString("30"));
        QCOMPARE(laptop.read(LAPTOP + "fan2_boost"), QString("30"));
    }

    // Another program writes the curve's fan: the curve's boost is written again at the next
    // tick, told once while the writes go on, and told again after a tick without one. The
    // firmware is not held as changed: the curve keeps it.
    void aCurveBoostChangedFromOutsideIsWrittenAgain() {
        EmulatedLaptop laptop;
        QVERIFY(laptop.add(QStringList{TWO_FANS, WITH_CUSTOM}));
        storeCustomWithAGpuCurve();
        PolicyFixture f;
        ThermalPolicy& policy = startOn(f, laptop);
        QCOMPARE(laptop.read(LAPTOP + "fan1_boost"), QString("43"));
        f.lines->clear();
        const auto outsideWritesAt = [&](double t) {
            f.clock.t = t;
            QVERIFY(laptop.change(LAPTOP + "fan1_boost", "200"));
            policy.tick();
            QCOMPARE(laptop.read(LAPTOP + "fan1_boost"), QString("43"));
        };
        outsideWritesAt(1);
        outsideWritesAt(2);
        f.clock.t = 3;
        policy.tick();
        outsideWritesAt(4);
        const QString told = "Firmware changed by another program: fan1_boost 200 in Custom (GPU "
                             "fan curve written again)";
        QCOMPARE(f.printedMatching("Firmware changed"), (QStringList{told, told}));
        QCOMPARE(f.printedMatching("Set GPU fan speed to 43: ok").size(), 3);
        QCOMPARE(policy.firmwareNow(), std::nullopt);
    }

    // The laptop's device goes (a driver reloaded) and comes back as another hwmonN: without
    // readings the curve's boost is kept, told once; the device back has it written again and
    // the curve follows its readings from there.
    void aCurveThroughTheDeviceGoneAndBack() {
        EmulatedLaptop laptop;
        QVERIFY(laptop.add(QStringList{CPU_FAN_FIRST, WITH_CUSTOM}));
        const QString device = "/sys/devices/platform/laptop-firmware/hwmon/";
        const QString hwmon = "/sys/class/hwmon/";
        QVERIFY(laptop.change(hwmon + "hwmon4/temp2_input", millidegrees(70)));
        storeCustomWithAGpuCurve();
        PolicyFixture f;
        ThermalPolicy& policy = startOn(f, laptop);
        // fan2 "Video Fan" follows temp2 "GPU".
        QCOMPARE(laptop.read(hwmon + "hwmon4/fan2_boost"), QString("67"));
        laptop.removeDevice(device + "hwmon4");
        f.clock.t = 1;
        policy.tick();
        QCOMPARE(f.printedMatching("No GPU"),
                 QStringList{"No GPU temperature: its fan keeps the boost 67"});
        QVERIFY(laptop.addRenumbered(CPU_FAN_FIRST, "hwmon4", "hwmon5"));
        // Found again, it counts as back once it has been there a second of real time.
        QTRY_VERIFY_WITH_TIMEOUT((policy.tick(), !f.printedMatching("Fan device back").isEmpty()),
                                 5000);
        QCOMPARE(laptop.read(hwmon + "hwmon5/fan2_boost"), QString("67"));
        QCOMPARE(laptop.read(hwmon + "hwmon5/fan1_boost"), QString("30"));
        QVERIFY(laptop.change(hwmon + "hwmon5/temp2_input", millidegrees(80)));
        f.clock.t = 2;
        policy.tick();
        QCOMPARE(laptop.read(hwmon + "hwmon5/fan2_boost"), QString("100"));
    }
};

QTEST_GUILESS_MAIN(TestPolicyLaptopSysfs)
#include "tst_policy_laptop_sysfs.moc"
