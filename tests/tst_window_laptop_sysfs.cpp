// SPDX-License-Identifier: GPL-3.0-or-later
// The window on the laptop's firmware as the kernel's interfaces give it (emulated_laptop.h, read
// as a plain tree): what it offers where no fan can be boosted, and what it does when another
// program changes the profile, with the fail-safe's clock in the test's hands.
#include "SettingsKey.h"
#include "emulated_laptop.h"
#include "linux/PlatformProfile.h"
#include "linux/SysfsEnvironment.h"
#include "window_fixture.h"

#include <QAction>

namespace {

std::unique_ptr<DOVOThermal> thermalOn(const EmulatedLaptop& laptop) {
    const std::string root = laptop.root().toStdString();
    return std::make_unique<DOVOThermal>(
        sysfsEnvironment(root, [root] { return kernelPlatformProfile(root + "/sys"); }));
}

} // namespace

class TestWindowLaptopSysfs : public QObject {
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

    // Fans without fanN_boost (kernels before the driver's boost control): Custom would do
    // nothing, so the switch, the power-source menus and the control interface refuse it with
    // the reason, and a stored Custom gives way to Balanced.
    void customWithoutBoostFiles() {
        EmulatedLaptop laptop;
        QVERIFY(laptop.add(QStringList{NO_BOOST, WITH_CUSTOM}));
        {
            QSettings stored(QSettings::NativeFormat, QSettings::UserScope, ORVANE_GUI::APP_URL,
                             QStringLiteral("DOVO"));
            stored.setValue(SettingsKey::Mode.text(), "Custom");
        }
        WindowFixture f;
        f.dovo = thermalOn(laptop);
        f.build();
        auto a = f.access();
        const QString why = "Custom is not available: no fan of " +
                            laptop.file(SMALL_LAPTOP).chopped(1) +
                            " can be boosted (it has no fanN_boost file)";
        QCOMPARE(f.printed().count(why), 1);
        QVERIFY(f.printed().contains("Stored mode Custom not applied: Balanced instead"));
        QCOMPARE(a.mode(), ModeName::Balanced);
        QCOMPARE(laptop.read(CLASS_PROFILE), QString("balanced"));

        QRadioButton* custom = a.modeButton("Custom");
        QVERIFY(!custom->isEnabled());
        QCOMPARE(custom->toolTip(), why);
        for (const QString& menu : {QStringLiteral("On battery"), QStringLiteral("On charger")}) {
            QAction* action = a.choice(menu, "Custom");
            QVERIFY(action && !action->isEnabled());
            QCOMPARE(action->toolTip(), why);
        }
        QCOMPARE(a.setModeFromControl("custom").refused, why);
        QCOMPARE(a.mode(), ModeName::Balanced);
        QCOMPARE(a.setModeFromControl("g-mode").refused, QString());
        QCOMPARE(a.mode(), ModeName::G_Mode);
    }

    // Another program keeps writing the profile: told once a minute at most, shown in the
    // window, not fought; a mode chosen then is written again and ends the showing. While the
    // fail-safe holds G mode each write is undone at once.
    void aProfileChangedFromOutsideAgainAndAgain() {
        EmulatedLaptop laptop;
        QVERIFY(laptop.add(QStringList{TWO_FANS, WITH_CUSTOM}));
        WindowFixture f;
        f.dovo = thermalOn(laptop);
        f.build();
        auto a = f.access();
        f.lines->clear();
        f.notices->clear();
        const auto outsideWritesAt = [&](double t, const QString& profile) {
            clock.t = t;
            QVERIFY(laptop.change(CLASS_PROFILE, profile));
            a.tick();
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
        QCOMPARE(f.notices->back().lines,
                 (QStringList{"Firmware changed by another program",
                              "Orvane's mode: Balanced, the firmware now: profile quiet",
                              "kept until a mode is chosen"}));
        QCOMPARE(laptop.read(CLASS_PROFILE), QString("quiet"));
        QVERIFY(!a.firmwareNow()->isHidden());
        QCOMPARE(a.firmwareNow()->text(),
                 QString("The firmware now: profile quiet (changed by another program)"));
        QVERIFY(a.tray());
        QVERIFY2(a.tray()->toolTip().endsWith(" / Balanced (the firmware now: profile quiet)"),
                 qPrintable(a.tray()->toolTip()));

        // Balanced asked for again: written, though the switch shows it already.
        QCOMPARE(a.setModeFromControl("balanced").refused, QString());
        QCOMPARE(laptop.read(CLASS_PROFILE), QString("balanced"));
        QVERIFY(a.firmwareNow()->isHidden());

        QVERIFY(laptop.change(LAPTOP + "temp2_input", "97000"));
        for (clock.t = 200; clock.t <= 209; clock.t += 1)
            a.tick();
        QCOMPARE(a.failsafeRemembered(), std::optional<QString>(ModeName::Balanced));
        f.lines->clear();
        outsideWritesAt(210, "low-power");
        QCOMPARE(laptop.read(CLASS_PROFILE), QString("performance"));
        outsideWritesAt(211, "low-power");
        QCOMPARE(laptop.read(CLASS_PROFILE), QString("performance"));
        QCOMPARE(f.printedMatching("Set mode G_Mode: ok").size(), 2);
        QCOMPARE(f.printedMatching("Firmware changed by another program"),
                 QStringList{"Firmware changed by another program: profile low-power in G mode (G "
                             "mode set again for the fail-safe)"});
        QVERIFY(a.firmwareNow()->isHidden());
    }
};

QTEST_MAIN(TestWindowLaptopSysfs)
#include "tst_window_laptop_sysfs.moc"
