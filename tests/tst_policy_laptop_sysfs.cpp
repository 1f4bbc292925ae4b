// SPDX-License-Identifier: GPL-3.0-or-later
// The policy alone on the laptop's firmware as the kernel's interfaces give it (emulated_laptop.h,
// read as a plain tree): what it does when another program changes the platform profile, with
// the fail-safe's clock in the test's hands; no window, no display.

#include "emulated_laptop.h"
#include "linux/PlatformProfile.h"
#include "linux/SysfsEnvironment.h"
#include "policy_fixture.h"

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
        const std::string root = laptop.root().toStdString();
        f.dovo = std::make_unique<DOVOThermal>(
            sysfsEnvironment(root, [root] { return kernelPlatformProfile(root + "/sys"); }));
        ThermalPolicy& policy = f.start();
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
};

QTEST_GUILESS_MAIN(TestPolicyLaptopSysfs)
#include "tst_policy_laptop_sysfs.moc"
