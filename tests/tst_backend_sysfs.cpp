// SPDX-License-Identifier: GPL-3.0-or-later
// The firmware on the kernel's interfaces, read from an emulated sysfs as a plain directory tree:
// which device is the laptop, how fans pair with temperatures, what the readings are, and where
// each mode and boost is written in each shape of machine.
#include "DOVOThermal.h"
#include "FirmwareEnvironment.h"
#include "backend_fakes.h"
#include "emulated_laptop.h"
#include "linux/PlatformProfile.h"
#include "linux/SysfsEnvironment.h"

#include <QTest>

namespace {

using Mode = DOVOThermal::Mode;

// "choices" for the firmware's legacy profile file in balanced; empty for none.
struct Machine {
    QStringList descriptions;
    QString legacyChoices;
};

std::unique_ptr<FirmwareEnvironment> environmentOf(const EmulatedLaptop& laptop) {
    const std::string root = laptop.root().toStdString();
    return sysfsEnvironment(root, [root] { return kernelPlatformProfile(root + "/sys"); });
}

bool build(EmulatedLaptop& laptop, const Machine& machine) {
    return laptop.add(machine.descriptions) &&
           (machine.legacyChoices.isEmpty() ||
            laptop.addLegacyProfile(machine.legacyChoices, "balanced"));
}

std::optional<int> absent() {
    return std::nullopt;
}

} // namespace

Q_DECLARE_METATYPE(Machine)
Q_DECLARE_METATYPE(std::optional<int>)
Q_DECLARE_METATYPE(Mode)

class TestBackendSysfs : public QObject {
    Q_OBJECT

private slots:
    void readingsOfEachShape_data() {
        QTest::addColumn<Machine>("machine");
        QTest::addColumn<int>("fans");
        QTest::addColumn<std::optional<int>>("cpuTemp");
        QTest::addColumn<std::optional<int>>("cpuRpm");
        QTest::addColumn<std::optional<int>>("gpuTemp");
        QTest::addColumn<std::optional<int>>("gpuRpm");
        // Labels pair across channel numbers; the devices without boost beside it are not it.
        QTest::newRow("two fans, by label")
            << Machine{{TWO_FANS, WITH_CUSTOM}, {}} << 2 << std::optional(55) << std::optional(2100)
            << std::optional(61) << std::optional(2600);
        QTest::newRow("one fan, by channel number")
            << Machine{{ONE_FAN}, "low-power balanced performance custom"} << 1 << std::optional(57)
            << std::optional(3000) << absent() << absent();
        QTest::newRow("no boost") << Machine{{NO_BOOST, WITH_CUSTOM}, {}} << 2 << std::optional(52)
                                  << std::optional(2100) << std::optional(58)
                                  << std::optional(2600);
        QTest::newRow("no profile")
            << Machine{{TWO_FANS}, {}} << 2 << std::optional(55) << std::optional(2100)
            << std::optional(61) << std::optional(2600);
        // A fan that neither a label nor a channel number pairs keeps its place, unread.
        QTest::newRow("unpaired fan")
            << Machine{{"P: /devices/platform/fw/hwmon/hwmon3\nE: SUBSYSTEM=hwmon\n"
                        "A: fan1_input=1900\nA: fan1_boost=0\nA: fan2_label=GPU Fan\n"
                        "A: fan2_input=2500\nA: fan2_boost=0\nA: temp7_input=70000\n"},
                       {}}
            << 2 << absent() << std::optional(1900) << absent() << std::optional(2500);
    }
    void readingsOfEachShape() {
        QFETCH(Machine, machine);
        QFETCH(int, fans);
        QFETCH(std::optional<int>, cpuTemp);
        QFETCH(std::optional<int>, cpuRpm);
        QFETCH(std::optional<int>, gpuTemp);
        QFETCH(std::optional<int>, gpuRpm);
        EmulatedLaptop laptop;
        QVERIFY(build(laptop, machine));
        DOVOThermal thermal(environmentOf(laptop));
        QCOMPARE(static_cast<int>(thermal.fanIds().size()), fans);
        QCOMPARE(thermal.fanIds().front(), 49);
        QCOMPARE(thermal.getFanRelatedTemp(DOVOThermal::CPUFanIdx), cpuTemp);
        QCOMPARE(thermal.getFanRPM(DOVOThermal::CPUFanIdx), cpuRpm);
        QCOMPARE(thermal.getFanRelatedTemp(DOVOThermal::GPUFanIdx), gpuTemp);
        QCOMPARE(thermal.getFanRPM(DOVOThermal::GPUFanIdx), gpuRpm);
    }

    void readingsFollowTheFiles_data() {
        QTest::addColumn<QString>("attribute"); // of the laptop's device, for the CPU unit
        QTest::addColumn<QString>("text");      // nothing: the file is gone
        QTest::addColumn<std::optional<int>>("temperature");
        QTest::addColumn<std::optional<int>>("rpm");
        QTest::addColumn<std::optional<int>>("percent");
        QTest::newRow("half a degree rounds up")
            << "temp1_input"
            << "55500\n"
            << std::optional(56) << std::optional(2100) << std::optional(42);
        QTest::newRow("just under half rounds down")
            << "temp1_input"
            << "55499" << std::optional(55) << std::optional(2100) << std::optional(42);
        QTest::newRow("no temperature file")
            << "temp1_input" << QString() << absent() << std::optional(2100) << std::optional(42);
        QTest::newRow("temperature not a number")
            << "temp1_input"
            << "n/a" << absent() << std::optional(2100) << std::optional(42);
        QTest::newRow("no speed file")
            << "fan2_input" << QString() << std::optional(55) << absent() << absent();
        QTest::newRow("no maximum: no percent")
            << "fan2_max" << QString() << std::optional(55) << std::optional(2100) << absent();
    }
    void readingsFollowTheFiles() {
        QFETCH(QString, attribute);
        QFETCH(QString, text);
        QFETCH(std::optional<int>, temperature);
        QFETCH(std::optional<int>, rpm);
        QFETCH(std::optional<int>, percent);
        EmulatedLaptop laptop;
        QVERIFY(laptop.add(QStringList{TWO_FANS, WITH_CUSTOM}));
        QVERIFY(text.isNull() ? laptop.remove(LAPTOP + attribute)
                              : laptop.write(LAPTOP + attribute, text));
        DOVOWmiWrapper wrapper(environmentOf(laptop)->firmwareClass()->instances().front());
        QCOMPARE(wrapper.GetSensorTemperature(1), temperature);
        QCOMPARE(wrapper.GetFanRPM(49), rpm);
        QCOMPARE(wrapper.GetFanRPMPercent(49), percent);
    }

    void noFirmwareToControl_data() {
        QTest::addColumn<Machine>("machine");
        QTest::addColumn<QString>("text");
        const QString neither = "no hwmon device with fan boost control and no platform profile "
                                "found";
        QTest::newRow("nothing") << Machine{} << neither;
        QTest::newRow("fans without boost, no profile") << Machine{{NO_BOOST}, {}} << neither;
        QTest::newRow("a profile only")
            << Machine{{WITH_CUSTOM}, {}}
            << "a platform profile but no hwmon device with fan channels found: the fans' "
               "temperatures and speeds are needed";
    }
    void noFirmwareToControl() {
        QFETCH(Machine, machine);
        QFETCH(QString, text);
        EmulatedLaptop laptop;
        QVERIFY(build(laptop, machine));
        DiagnosticCapture capture;
        QVERIFY_THROWS_EXCEPTION(NoDOVOWMIClass, DOVOThermal{environmentOf(laptop)});
        QCOMPARE(capture.lines, std::vector<std::string>{text.toStdString()});
    }

    void modesAndBoostsLandInTheFiles_data() {
        QTest::addColumn<Machine>("machine");
        QTest::addColumn<QString>("device"); // the laptop's hwmon directory
        QTest::addColumn<QString>("profileFile");
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<bool>("applied");
        QTest::addColumn<QString>("profile"); // after the mode
        QTest::addColumn<QString>("boosts");  // every fan's, in channel order, after the mode
        const Machine withCustom{{TWO_FANS, WITH_CUSTOM}, {}};
        const Machine withoutCustom{{TWO_FANS, WITHOUT_CUSTOM}, {}};
        const Machine noProfile{{TWO_FANS}, {}};
        // Every row starts in Custom with boosts 40 (GPU fan) and 30 (CPU fan) where it has them.
        QTest::newRow("Balanced") << withCustom << LAPTOP << CLASS_PROFILE << Mode::Balanced << true
                                  << "balanced"
                                  << "0 0";
        QTest::newRow("G mode") << withCustom << LAPTOP << CLASS_PROFILE << Mode::G_Mode << true
                                << "performance"
                                << "0 0";
        QTest::newRow("Custom") << withCustom << LAPTOP << CLASS_PROFILE << Mode::Custom << true
                                << "custom"
                                << "40 30";
        QTest::newRow("Custom without a custom profile")
            << withoutCustom << LAPTOP << CLASS_PROFILE << Mode::Custom << true << "balanced"
            << "40 30";
        QTest::newRow("Balanced without a profile")
            << noProfile << LAPTOP << QString() << Mode::Balanced << true << QString() << "0 0";
        QTest::newRow("G mode without a profile")
            << noProfile << LAPTOP << QString() << Mode::G_Mode << true << QString() << "255 255";
        QTest::newRow("Custom without a profile")
            << noProfile << LAPTOP << QString() << Mode::Custom << true << QString() << "40 30";
        QTest::newRow("legacy file")
            << Machine{{ONE_FAN}, "balanced performance custom"} << SMALL_LAPTOP << LEGACY_PROFILE
            << Mode::G_Mode << true << "performance"
            << "0";
        QTest::newRow("performance not offered")
            << Machine{{ONE_FAN}, "low-power balanced custom"} << SMALL_LAPTOP << LEGACY_PROFILE
            << Mode::G_Mode << false << "custom"
            << "30";
        QTest::newRow("no boost") << Machine{{NO_BOOST, WITH_CUSTOM}, {}} << SMALL_LAPTOP
                                  << CLASS_PROFILE << Mode::Balanced << true << "balanced"
                                  << QString();
    }
    void modesAndBoostsLandInTheFiles() {
        QFETCH(Machine, machine);
        QFETCH(QString, device);
        QFETCH(QString, profileFile);
        QFETCH(Mode, mode);
        QFETCH(bool, applied);
        QFETCH(QString, profile);
        QFETCH(QString, boosts);
        EmulatedLaptop laptop;
        QVERIFY(build(laptop, machine));
        DiagnosticCapture capture;
        DOVOThermal thermal(environmentOf(laptop));
        QVERIFY(thermal.setMode(Mode::Custom));
        thermal.setFanSpeed(DOVOThermal::GPUFanIdx, 40);
        thermal.setFanSpeed(DOVOThermal::CPUFanIdx, 30);

        QCOMPARE(thermal.setMode(mode), applied);
        if (!profileFile.isEmpty())
            QCOMPARE(laptop.read(profileFile), profile);
        QStringList written;
        for (const QString& name : QDir(laptop.file(device)).entryList({"fan*_boost"}))
            written << laptop.read(device + name).value_or("unreadable");
        QCOMPARE(written.join(' '), boosts);
        // There is no firmware variant of Balanced to take.
        if (mode == Mode::Balanced)
            QCOMPARE(capture.lines, (std::vector<std::string>{"Balanced mode patch: False"}));
    }

    void boostsGoToEachFansOwnFile() {
        EmulatedLaptop laptop;
        QVERIFY(laptop.add(QStringList{TWO_FANS, WITH_CUSTOM}));
        DOVOThermal thermal(environmentOf(laptop));
        QVERIFY(thermal.setFanSpeed(DOVOThermal::CPUFanIdx, 70));
        // The protocol's byte ends at 255.
        QVERIFY(thermal.setFanSpeed(DOVOThermal::GPUFanIdx, 300));
        QCOMPARE(laptop.read(LAPTOP + "fan2_boost"), QString("70"));
        QCOMPARE(laptop.read(LAPTOP + "fan1_boost"), QString("255"));
        QVERIFY(!thermal.setFanSpeed(2, 50));
    }

    void legacyFileBeforeClassDevices() {
        EmulatedLaptop laptop;
        QVERIFY(laptop.add(QStringList{TWO_FANS, WITHOUT_CUSTOM}));
        QVERIFY(laptop.addLegacyProfile("quiet balanced performance", "quiet"));
        const auto profile = kernelPlatformProfile(laptop.file("/sys").toStdString());
        QVERIFY(profile);
        QCOMPARE(profile->current(), "quiet");
        QCOMPARE(profile->choices(),
                 (std::vector<std::string>{"quiet", "balanced", "performance"}));
        profile->select("performance");
        QCOMPARE(laptop.read(LEGACY_PROFILE), QString("performance"));
        QCOMPARE(laptop.read(CLASS_PROFILE), QString("balanced"));

        EmulatedLaptop none;
        QVERIFY(none.add(TWO_FANS));
        QVERIFY(!kernelPlatformProfile(none.file("/sys").toStdString()));
    }
};

QTEST_GUILESS_MAIN(TestBackendSysfs)
#include "tst_backend_sysfs.moc"
