// SPDX-License-Identifier: GPL-3.0-or-later
// The firmware on the kernel's interfaces, read from an emulated sysfs as a plain directory tree:
// which device is the laptop, how fans pair with temperatures, what the readings are, and where
// each mode and boost is written in each shape of machine.
#include "DOVOThermal.h"
#include "FirmwareEnvironment.h"
#include "PlatformError.h"
#include "backend_fakes.h"
#include "emulated_laptop.h"
#include "linux/PlatformProfile.h"
#include "linux/SysfsEnvironment.h"
#include "linux/WriteFailure.h"

#include <QElapsedTimer>
#include <QTest>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <sys/utsname.h>

namespace {

using Mode = DOVOThermal::Mode;

// The device change a piece of news carries, as a suffix to its summary.
std::string deviceChange(FirmwareNews::Device device) {
    // The switch has no default, so a compiler that warns about unhandled enumerators points here
    // when a device state is added.
    switch (device) {
    case FirmwareNews::Device::Same:
        return {};
    case FirmwareNews::Device::Gone:
        return " (gone)";
    case FirmwareNews::Device::Back:
        return " (back)";
    }
    // Reached only by a value outside the three enumerators; without it the function could end
    // without returning a string, which is undefined behaviour.
    return {};
}

// "choices" for the firmware's legacy profile file in balanced; empty for none.
struct Machine {
    // Device descriptions in udev's style, as the rows below spell them out: "P:" gives the
    // device's path, "E:" a property such as its subsystem, "A:" one attribute file and its
    // content. An empty list is a machine without devices.
    QStringList descriptions;
    QString legacyChoices;
};

// Builds the environment on the emulated tree without a device wait of its own;
// theLaptopsDeviceIsWaitedFor calls sysfsEnvironment directly because it has to pass one. The
// laptop has to stay alive as long as the result is used, since the readings come from its files.
std::unique_ptr<FirmwareEnvironment> environmentOf(const EmulatedLaptop& laptop) {
    const std::string root = laptop.root().toStdString();
    // The environment gets the root itself, the profile lookup the "/sys" below it, so both look
    // at the same tree. The lambda holds its own copy of the path, because the local string is
    // gone once this function returns.
    return sysfsEnvironment(root, [root] { return kernelPlatformProfile(root + "/sys"); });
}

// Adds the devices first and the legacy profile file only when they were added. An empty
// legacyChoices counts as success, so false means that the tree could not be set up, which callers
// check with QVERIFY before they test anything.
bool build(EmulatedLaptop& laptop, const Machine& machine) {
    return laptop.add(machine.descriptions) &&
           (machine.legacyChoices.isEmpty() ||
            laptop.addLegacyProfile(machine.legacyChoices, "balanced"));
}

// Gives a row an absent reading with the column's exact type. QTest matches each value against its
// column's type, and a bare std::nullopt is a std::nullopt_t, not a std::optional<int>.
std::optional<int> absent() {
    return std::nullopt;
}

// udev's announcements as the test makes them: each wait asks ARRIVE whether a device came.
class ScriptedArrivals : public DeviceArrivals {
public:
    // Takes the function by value and moves it in, but a lambda that captured by reference still
    // refers to the test's locals, which therefore have to outlive the DOVOThermal that does the
    // waiting.
    explicit ScriptedArrivals(std::function<bool()> arrive) : _arrive(std::move(arrive)) {}
    // The timeout is ignored and the answer comes at once, so a test of a wait of several seconds
    // does not spend that time here.
    bool arrived(std::chrono::milliseconds) override { return _arrive(); }

private:
    std::function<bool()> _arrive;
};

} // namespace

// QTest carries row values in Qt's metatype system, so types of our own have to be declared to it
// before addColumn and QFETCH can use them. The macro specialises a Qt template and so stands
// outside the unnamed namespace.
Q_DECLARE_METATYPE(Machine)
Q_DECLARE_METATYPE(std::optional<int>)
Q_DECLARE_METATYPE(Mode)

class TestBackendSysfs : public QObject {
    Q_OBJECT

private slots:
    // Each row gives a machine, then what the CPU panel and the GPU panel show, temperature before
    // speed. An absent value means the panel shows no reading, which differs from a reading of 0.
    void readingsOfEachShape_data() {
        QTest::addColumn<Machine>("machine");
        // The number of fan ids the firmware reports, which is not the number of fan channels: one
        // shared fan gives 2, four fans give 2, and a lone GPU fan beside a CPU sensor gives 2 as
        // well, because each of the two panels has something to show.
        QTest::addColumn<int>("fans");
        QTest::addColumn<std::optional<int>>("cpuTemp");
        QTest::addColumn<std::optional<int>>("cpuRpm");
        QTest::addColumn<std::optional<int>>("gpuTemp");
        QTest::addColumn<std::optional<int>>("gpuRpm");
        QTest::addColumn<QString>("unwatched"); // the units the fail-safe cannot watch
        // Labels pair across channel numbers; the devices without boost beside it are not it.
        QTest::newRow("two fans, by label")
            << Machine{{TWO_FANS, WITH_CUSTOM}, {}} << 2 << std::optional(55) << std::optional(2100)
            << std::optional(61) << std::optional(2600) << QString();
        // A single fan fills the CPU panel and leaves both GPU readings absent. The profile comes
        // from the legacy file here, so this row also covers a machine without a profile class
        // device.
        QTest::newRow("one fan, by channel number")
            << Machine{{ONE_FAN}, "low-power balanced performance custom"} << 1 << std::optional(57)
            << std::optional(3000) << absent() << absent() << QString();
        // Fans without boost are enough when a platform profile is there to control. The same
        // fixture without a profile is refused in noFirmwareToControl.
        QTest::newRow("no boost") << Machine{{NO_BOOST, WITH_CUSTOM}, {}} << 2 << std::optional(52)
                                  << std::optional(2100) << std::optional(58) << std::optional(2600)
                                  << QString();
        // The reverse of the row above: with boosts to write, a machine is accepted without any
        // platform profile.
        QTest::newRow("no profile")
            << Machine{{TWO_FANS}, {}} << 2 << std::optional(55) << std::optional(2100)
            << std::optional(61) << std::optional(2600) << QString();
        // The laptop's device is the one its driver's, whatever files another one has.
        QTest::newRow("the driver's device beside a namesake with boost")
            << Machine{{NAMESAKE, NO_BOOST, WITH_CUSTOM}, {}} << 2 << std::optional(52)
            << std::optional(2100) << std::optional(58) << std::optional(2600) << QString();
        // A fan that neither a label nor a channel number pairs keeps its place, unread.
        QTest::newRow("unpaired fan")
            << Machine{{"P: /devices/platform/fw/hwmon/hwmon3\nE: SUBSYSTEM=hwmon\n"
                        "A: fan1_input=1900\nA: fan1_boost=0\nA: fan2_label=GPU Fan\n"
                        "A: fan2_input=2500\nA: fan2_boost=0\nA: temp7_input=70000\n"},
                       {}}
            << 2 << absent() << std::optional(1900) << absent() << std::optional(2500)
            << "the CPU and the GPU";
        // The driver's own shapes (emulated_laptop.h): panels follow the unit, whatever the
        // channel numbers.
        const auto driverShape = [](const QString& name, const QString& fixture, int rpmCpu,
                                    int rpmGpu, int gpuTemp, const QString& unwatched) {
            // Fills in what the driver's shapes share: two panels and a CPU at 45 degrees. The
            // arguments give the speeds as CPU then GPU, and after them the GPU's temperature.
            // QTest copies the tag, so the temporary text behind qPrintable need not outlive the
            // call.
            QTest::newRow(qPrintable(name))
                << Machine{{fixture, WITH_CUSTOM}, {}} << 2 << std::optional(45)
                << std::optional(rpmCpu) << std::optional(gpuTemp) << std::optional(rpmGpu)
                << unwatched;
        };
        // This row and the next two expect the same readings, although the fans swap channels
        // between the first two. Pairing by channel order alone would show 2600 in the CPU panel
        // for one of them.
        driverShape("CPU's fan first", CPU_FAN_FIRST, 2100, 2600, 52, {});
        driverShape("GPU's fan first, a sensor between", GPU_FAN_FIRST, 2100, 2600, 52, {});
        driverShape("older kernel: labels alone", OLDER_KERNEL, 2100, 2600, 52, {});
        // The one fan answers to both units, so its 2400 appears in both panels, while each panel
        // keeps the temperature of its own unit.
        driverShape("one shared fan in both panels", SHARED_FAN, 2400, 2400, 52, {});
        // Two of them, each following both units: each panel its own fan and its unit's sensor.
        QTest::newRow("two shared fans, one in each panel")
            << Machine{{"P: /devices/platform/fw/hwmon/hwmon3\nE: SUBSYSTEM=hwmon\n"
                        "A: fan1_label=Shared Fan\nA: fan1_input=2400\nA: fan1_boost=0\n"
                        "A: pwm1_auto_channels_temp=5\nA: fan2_label=Shared Fan\n"
                        "A: fan2_input=2500\nA: fan2_boost=0\nA: pwm2_auto_channels_temp=5\n"
                        "A: temp1_label=CPU\nA: temp1_input=45000\nA: temp2_label=Unknown\n"
                        "A: temp2_input=38000\nA: temp3_label=GPU\nA: temp3_input=52000\n"},
                       {}}
            << 2 << std::optional(45) << std::optional(2400) << std::optional(52)
            << std::optional(2500) << QString();
        // Each panel shows one speed, that of its unit's first fan: 2001 for the CPU and 2602 for
        // the GPU. Boosts do not stop at the first fan, as boostsGoToTheUnitsFans checks with the
        // same fixture.
        driverShape("four fans: the first of each unit", FOUR_FANS, 2001, 2602, 52, {});
        // The GPU panel shows 38, the sensor its fan follows, and not the one labelled GPU. That
        // labelled sensor is then in no panel, so the gap has to be reported even though both
        // panels have readings.
        driverShape("the GPU's sensor followed by no fan", UNWATCHED_GPU, 2100, 2600, 38,
                    "the GPU");
        // A fan that follows only unnamed sensors answers to the hottest of them.
        QTest::newRow("hottest of the followed")
            << Machine{{"P: /devices/platform/fw/hwmon/hwmon3\nE: SUBSYSTEM=hwmon\n"
                        "A: fan1_label=Processor Fan\nA: fan1_input=2000\nA: fan1_boost=0\n"
                        "A: pwm1_auto_channels_temp=3\nA: temp1_label=Unknown\n"
                        "A: temp1_input=40000\nA: temp2_label=Unknown\nA: temp2_input=48000\n"},
                       {}}
            << 1 << std::optional(48) << std::optional(2000) << absent() << absent() << QString();
        // One of them unreadable: no reading, never the cool one alone.
        QTest::newRow("an unreadable one among the followed")
            << Machine{{"P: /devices/platform/fw/hwmon/hwmon3\nE: SUBSYSTEM=hwmon\n"
                        "A: fan1_label=Processor Fan\nA: fan1_input=2000\nA: fan1_boost=0\n"
                        "A: pwm1_auto_channels_temp=3\nA: temp1_label=Unknown\n"
                        "A: temp1_input=40000\nA: temp2_label=Unknown\nA: temp2_input=\n"},
                       {}}
            << 1 << absent() << std::optional(2000) << absent() << absent() << QString();
        // The guesses never take a temperature twice: the second GPU fan takes the second GPU
        // sensor, and the panel reads the hotter of its unit's two.
        QTest::newRow("two fans of one unit")
            << Machine{{"P: /devices/platform/fw/hwmon/hwmon3\nE: SUBSYSTEM=hwmon\n"
                        "A: fan1_label=GPU Fan\nA: fan1_input=2600\nA: fan1_boost=0\n"
                        "A: fan2_label=GPU Fan\nA: fan2_input=2700\nA: fan2_boost=0\n"
                        "A: fan3_label=CPU Fan\nA: fan3_input=2100\nA: fan3_boost=0\n"
                        "A: temp1_label=GPU\nA: temp1_input=60000\nA: temp2_label=GPU\n"
                        "A: temp2_input=66000\nA: temp3_label=CPU\nA: temp3_input=50000\n"},
                       {}}
            << 2 << std::optional(50) << std::optional(2100) << std::optional(66)
            << std::optional(2600) << QString();
        // fan2 "CPU Fan" took temp1 by label: fan1 gets none by number, and is told.
        QTest::newRow("unlabelled fan after a labelled one")
            << Machine{{"P: /devices/platform/fw/hwmon/hwmon3\nE: SUBSYSTEM=hwmon\n"
                        "A: fan1_input=1900\nA: fan1_boost=0\nA: fan2_label=CPU Fan\n"
                        "A: fan2_input=2100\nA: fan2_boost=0\nA: temp1_label=CPU\n"
                        "A: temp1_input=50000\n"},
                       {}}
            << 2 << std::optional(50) << std::optional(2100) << absent() << std::optional(1900)
            << "the GPU";
        // A number never pairs a GPU fan with the CPU's sensor; that sensor keeps its panel.
        QTest::newRow("number against label")
            << Machine{{"P: /devices/platform/fw/hwmon/hwmon3\nE: SUBSYSTEM=hwmon\n"
                        "A: fan1_label=GPU Fan\nA: fan1_input=2600\nA: fan1_boost=0\n"
                        "A: temp1_label=CPU\nA: temp1_input=50000\n"},
                       {}}
            << 2 << std::optional(50) << absent() << absent() << std::optional(2600) << "the GPU";
    }
    // Builds the machine, constructs DOVOThermal on it and compares the panels, the gap held in
    // watchGap() and the line printed about it, so that what the program knows and what it tells
    // cannot drift apart.
    void readingsOfEachShape() {
        QFETCH(Machine, machine);
        QFETCH(int, fans);
        QFETCH(std::optional<int>, cpuTemp);
        QFETCH(std::optional<int>, cpuRpm);
        QFETCH(std::optional<int>, gpuTemp);
        QFETCH(std::optional<int>, gpuRpm);
        QFETCH(QString, unwatched);
        EmulatedLaptop laptop;
        QVERIFY(build(laptop, machine));
        // The capture has to exist before DOVOThermal: the pairing is worked out and reported
        // during construction, and a capture made later would miss the line.
        DiagnosticCapture capture;
        DOVOThermal thermal(environmentOf(laptop));
        QCOMPARE(static_cast<int>(thermal.fanIds().size()), fans);
        // The ids start at 49 in each shape, the id that readingsFollowTheFiles passes to the
        // wrapper for the CPU's fan.
        QCOMPARE(thermal.fanIds().front(), 49);
        QCOMPARE(thermal.getFanRelatedTemp(DOVOThermal::CPUFanIdx), cpuTemp);
        QCOMPARE(thermal.getFanRPM(DOVOThermal::CPUFanIdx), cpuRpm);
        QCOMPARE(thermal.getFanRelatedTemp(DOVOThermal::GPUFanIdx), gpuTemp);
        QCOMPARE(thermal.getFanRPM(DOVOThermal::GPUFanIdx), gpuRpm);
        // No gap becomes an empty string, which compares equal to the null QString in the rows
        // where the fail-safe can watch everything.
        QCOMPARE(QString::fromStdString(thermal.watchGap() ? thermal.watchGap()->units : ""),
                 unwatched);
        // Counts only the lines about the gap instead of comparing the whole log, since some
        // shapes may have other things to report. A gap is told exactly once, no gap not at all.
        const auto told = std::count_if(capture.lines.begin(), capture.lines.end(), [](auto& l) {
            return l.starts_with("Fan pairing incomplete: the fail-safe cannot watch ");
        });
        QCOMPARE(told, unwatched.isEmpty() ? 0 : 1);
    }

    // The whole log is compared here, so the line has to name the channel and its label, and it
    // has to be the only one. The readings of this fixture are checked in readingsOfEachShape.
    void unwatchedChannelsAreNamed() {
        EmulatedLaptop laptop;
        QVERIFY(laptop.add(UNWATCHED_GPU));
        DiagnosticCapture capture;
        DOVOThermal thermal(environmentOf(laptop));
        QCOMPARE(capture.lines, (std::vector<std::string>{
                                    "Fan pairing incomplete: the fail-safe cannot watch the GPU "
                                    "(temp3 \"GPU\" is read by no panel)"}));
    }

    // Without labels no sensor is known to be the CPU's or the GPU's: every one is handed to the
    // fail-safe, read each tick, the panels' own among them, and the guess is told once.
    void unlabelledSensorsAreAllHeld_data() {
        // Both fixtures hold the same three sensors, temp1 at 45, temp2 at 38 and temp3 at 52.
        // They differ in which of them the panels take.
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<std::optional<int>>("cpuTemp"); // what the panels show
        QTest::addColumn<std::optional<int>>("gpuTemp");
        QTest::addColumn<QString>("guessed");
        // By number the CPU panel takes temp1 and the GPU panel temp2, which leaves temp3 in no
        // panel. It is still expected among the sensors handed to the fail-safe.
        QTest::newRow("no labels, no channels: by number")
            << NO_LABELS << std::optional(45) << std::optional(38) << "temp1, temp2";
        // With the driver's channels the CPU panel takes temp3 (52) and the GPU panel temp1 (45).
        // The guess lists the sensors in channel order, not in panel order, hence "temp1, temp3".
        QTest::newRow("the driver's channels, no labels")
            << CHANNELS_WITHOUT_LABELS << std::optional(52) << std::optional(45) << "temp1, temp3";
    }
    void unlabelledSensorsAreAllHeld() {
        QFETCH(QString, fixture);
        QFETCH(std::optional<int>, cpuTemp);
        QFETCH(std::optional<int>, gpuTemp);
        QFETCH(QString, guessed);
        EmulatedLaptop laptop;
        QVERIFY(laptop.add(QStringList{fixture, WITH_CUSTOM}));
        DiagnosticCapture capture;
        DOVOThermal thermal(environmentOf(laptop));
        QCOMPARE(thermal.getFanRelatedTemp(DOVOThermal::CPUFanIdx), cpuTemp);
        QCOMPARE(thermal.getFanRelatedTemp(DOVOThermal::GPUFanIdx), gpuTemp);
        // Asks for the sensors anew at each call, so two calls around a file change show whether
        // the values are read again. A sensor without a reading would appear as "n/a" and fail the
        // comparison instead of dropping out of it.
        const auto held = [&] {
            QStringList found;
            for (const auto& [name, celsius] : thermal.getUnplacedTemps())
                found << QString::fromStdString(name) + '=' +
                             (celsius ? QString::number(*celsius) : QString("n/a"));
            return found.join(' ');
        };
        QCOMPARE(held(), "temp1=45 temp2=38 temp3=52");
        // In the first row no panel reads temp3, so its rise to 97 can reach the fail-safe only
        // through this list.
        QVERIFY(laptop.change(DRIVER_LAPTOP + "temp3_input", "97000"));
        QCOMPARE(held(), "temp1=45 temp2=38 temp3=97");
        QCOMPARE(QString::fromStdString(thermal.pairingGuess().value_or("")), guessed);
        // Comparing the whole log after all those reads also proves that the guess is told once
        // and not again with each tick.
        QCOMPARE(capture.lines,
                 std::vector<std::string>{"Fan pairing guessed: no label places " +
                                          guessed.toStdString() +
                                          " with the CPU or the GPU; the fail-safe holds every "
                                          "unlabelled sensor against the lower threshold"});
    }

    // Where the labels place both units, only the sensors they leave out are handed over, and
    // nothing is guessed.
    void labelledLayoutsGuessNothing() {
        // In this fixture the unlabelled sensor lies between the CPU's and the GPU's, as temp2. It
        // has to be handed over by its own name, not by its position in the list.
        EmulatedLaptop laptop;
        QVERIFY(laptop.add(QStringList{GPU_FAN_FIRST, WITH_CUSTOM}));
        DiagnosticCapture capture;
        DOVOThermal thermal(environmentOf(laptop));
        const auto unplaced = thermal.getUnplacedTemps();
        QCOMPARE(unplaced.size(), std::size_t(1));
        QCOMPARE(unplaced.front().name, "temp2");
        // The reading is a 64-bit number here, unlike the std::optional<int> of the panels, and
        // QCOMPARE wants the same type on both sides.
        QCOMPARE(unplaced.front().celsius, std::optional<std::int64_t>(38));
        QVERIFY(!thermal.pairingGuess());
        QVERIFY(capture.lines.empty());
    }

    // Each row changes one file of the laptop's device and states all three readings, so a fault
    // in one file is also shown not to spread to readings that do not depend on it. The CPU's
    // sensor is temp1 and its fan is fan2 in this fixture.
    void readingsFollowTheFiles_data() {
        QTest::addColumn<QString>("attribute"); // of the laptop's device, for the CPU unit
        QTest::addColumn<QString>("text");      // nothing: the file is gone
        QTest::addColumn<std::optional<int>>("temperature");
        QTest::addColumn<std::optional<int>>("rpm");
        QTest::addColumn<std::optional<int>>("percent");
        // The files hold thousandths of a degree: 55500 is 55.5 and becomes 56, while 55499 in the
        // next row becomes 55. The line end belongs to this row's case, as the kernel ends its
        // attributes with one.
        QTest::newRow("half a degree rounds up")
            << "temp1_input"
            << "55500\n"
            << std::optional(56) << std::optional(2100) << std::optional(42);
        QTest::newRow("just under half rounds down")
            << "temp1_input"
            << "55499" << std::optional(55) << std::optional(2100) << std::optional(42);
        // A null QString asks for the file to be removed. An empty one would instead leave a file
        // with nothing in it, which anUnreadableSensorIsNamed covers.
        QTest::newRow("no temperature file")
            << "temp1_input" << QString() << absent() << std::optional(2100) << std::optional(42);
        QTest::newRow("temperature not a number")
            << "temp1_input"
            << "n/a" << absent() << std::optional(2100) << std::optional(42);
        // The percentage is worked out from the speed, so without the speed both are absent.
        // Without the maximum, as in the next row, the speed itself stays at 2100.
        QTest::newRow("no speed file")
            << "fan2_input" << QString() << std::optional(55) << absent() << absent();
        QTest::newRow("no maximum: no percent")
            << "fan2_max" << QString() << std::optional(55) << std::optional(2100) << absent();
        // A maximum of 0 cannot be divided by, so it counts as no maximum.
        QTest::newRow("maximum 0: no percent")
            << "fan2_max"
            << "0" << std::optional(55) << std::optional(2100) << absent();
    }
    // Reads below DOVOThermal, at two levels: the wrapper has to give an empty optional where the
    // firmware's own answer to the same question is the number 0xFFFFFFFF, which is 4294967295 in
    // a 64-bit value and not -1.
    void readingsFollowTheFiles() {
        QFETCH(QString, attribute);
        QFETCH(QString, text);
        QFETCH(std::optional<int>, temperature);
        QFETCH(std::optional<int>, rpm);
        QFETCH(std::optional<int>, percent);
        EmulatedLaptop laptop;
        QVERIFY(laptop.add(QStringList{TWO_FANS, WITH_CUSTOM}));
        // The test is for null, not for empty, because only a null text stands for a missing file.
        // The change is made before the environment is built, so the device is found in that
        // state.
        QVERIFY(text.isNull() ? laptop.remove(LAPTOP + attribute)
                              : laptop.write(LAPTOP + attribute, text));
        // The environment and the list of instances are temporaries that end with this statement,
        // so the instance is copied out with auto and not bound to a reference.
        const auto firmware = environmentOf(laptop)->firmwareClass()->instances().front();
        DOVOWmiWrapper wrapper(firmware);
        QCOMPARE(wrapper.GetSensorTemperature(1), temperature);
        QCOMPARE(wrapper.GetFanRPM(49), rpm);
        QCOMPARE(wrapper.GetFanRPMPercent(49), percent);
        // The firmware's own word for no answer, not a number the protocol happens to drop.
        QCOMPARE(
            firmware->invoke("Thermal_Information", DOVOWmiWrapper::argumentWord(6, 49)),
            std::vector<OutParameter>{percent ? std::int64_t{*percent} : std::int64_t{0xFFFFFFFF}});
    }

    // A sensor of a device that is there and gives no reading is named once, however often it
    // is read, and again once it reads again.
    void anUnreadableSensorIsNamed_data() {
        QTest::addColumn<bool>("empty"); // false: the read fails (a directory in its place)
        QTest::newRow("an empty read") << true;
        QTest::newRow("a failed read") << false;
    }
    void anUnreadableSensorIsNamed() {
        QFETCH(bool, empty);
        EmulatedLaptop laptop;
        QVERIFY(laptop.add(QStringList{TWO_FANS, WITH_CUSTOM}));
        const QString attribute = LAPTOP + "temp1_input";
        // Reading a directory as a file fails with an error, even for root, whereas taking away
        // the read permission would not stop root. The two rows thus cover a read that succeeds
        // with nothing and a read that fails.
        QVERIFY(empty ? laptop.change(attribute, "")
                      : laptop.remove(attribute) && QDir().mkdir(laptop.file(attribute)));
        DiagnosticCapture capture;
        DOVOThermal thermal(environmentOf(laptop));
        const std::string path = laptop.file(attribute).toStdString();
        // Three reads without taking the news in between: if each failed read were reported, three
        // entries would be waiting below instead of one.
        for (int tick = 0; tick < 3; ++tick)
            QCOMPARE(thermal.getFanRelatedTemp(DOVOThermal::CPUFanIdx), absent());
        // Undoes the fault the same way it was made. The directory has to go first, as a file
        // cannot be created under a name that is still taken.
        QVERIFY(empty ? laptop.change(attribute, "61000")
                      : QDir().rmdir(laptop.file(attribute)) && laptop.write(attribute, "61000"));
        QCOMPARE(thermal.getFanRelatedTemp(DOVOThermal::CPUFanIdx), std::optional(61));
        // The second good read checks that the recovery, too, is told once only.
        QCOMPARE(thermal.getFanRelatedTemp(DOVOThermal::CPUFanIdx), std::optional(61));
        std::vector<std::string> told;
        for (const FirmwareNews& news : thermal.takeNews())
            told.push_back(news.summary + ": " + news.body);
        // The news has to come in the order of events, the failure before the recovery, although
        // both are taken only now.
        QCOMPARE(told,
                 (std::vector<std::string>{"Sensor unreadable: " + path +
                                               ": no reading; the fail-safe counts it as high",
                                           "Sensor read again: " + path + ": read again"}));
        // The log words the failure differently from the news, so both are compared in full.
        QCOMPARE(capture.lines, (std::vector<std::string>{"Sensor unreadable: " + path +
                                                              " (no reading, counted as high)",
                                                          "Sensor read again: " + path}));
    }

    // Each tick's attributes stay open: a value changed in place is read anew, and a file that
    // went away and came back (a device reloaded) is opened again.
    void keptAttributesFollowTheirFiles() {
        EmulatedLaptop laptop;
        QVERIFY(laptop.add(QStringList{TWO_FANS, WITH_CUSTOM}));
        DOVOThermal thermal(environmentOf(laptop));
        QCOMPARE(thermal.getFanRelatedTemp(DOVOThermal::CPUFanIdx), std::optional(55));
        // Changed in place, the file stays the same one, so an attribute that is kept open has to
        // be read again from its start to give 71.
        QVERIFY(laptop.change(LAPTOP + "temp1_input", "71000"));
        QCOMPARE(thermal.getFanRelatedTemp(DOVOThermal::CPUFanIdx), std::optional(71));
        // A plain file that is removed can still be read through a descriptor that is open, and
        // would go on giving 71. Emptying it first leaves that descriptor with nothing to return,
        // so the reading is absent once the file is gone.
        QVERIFY(laptop.change(LAPTOP + "temp1_input", ""));
        QVERIFY(laptop.remove(LAPTOP + "temp1_input"));
        QCOMPARE(thermal.getFanRelatedTemp(DOVOThermal::CPUFanIdx), absent());
        // This creates a new file under the old name, which a descriptor of the removed one does
        // not see. The 64 can come only from opening the path again.
        QVERIFY(laptop.write(LAPTOP + "temp1_input", "64000"));
        QCOMPARE(thermal.getFanRelatedTemp(DOVOThermal::CPUFanIdx), std::optional(64));
    }

    // A reloaded driver's device back under its old number, as the kernel gives out the lowest
    // free one: no readings until it has settled, then it is told back and given the boosts again.
    void aDeviceBackUnderItsOldNumber() {
        EmulatedLaptop laptop;
        QVERIFY(laptop.add(QStringList{CPU_FAN_FIRST, WITH_CUSTOM}));
        DiagnosticCapture capture;
        DOVOThermal thermal(environmentOf(laptop));
        // Custom mode and a boost of 40 are set before the device goes, so that there is something
        // to give back to it at the end.
        QVERIFY(thermal.setMode(Mode::Custom));
        QVERIFY(thermal.setFanSpeed(DOVOThermal::CPUFanIdx, 40));
        laptop.removeDevice("/sys/devices/platform/laptop-firmware/hwmon/hwmon4");
        // This read is the first to meet the missing device. Without it the device could go and
        // come back between two reads, and its absence would go unnoticed.
        QCOMPARE(thermal.getFanRelatedTemp(DOVOThermal::CPUFanIdx), absent());
        QVERIFY(laptop.add(CPU_FAN_FIRST));
        // Started before the first read that can see the new device, so a settling time counted
        // from that read cannot appear shorter than it was in the check of 1000 ms below.
        QElapsedTimer sinceAdded;
        sinceAdded.start();
        // Seen, but not yet settled: read again at once, it is still absent.
        QCOMPARE(thermal.getFanRelatedTemp(DOVOThermal::CPUFanIdx), absent());
        QCOMPARE(thermal.getFanRelatedTemp(DOVOThermal::CPUFanIdx), absent());
        std::vector<std::string> told;
        // Polls for up to 5 seconds, as the settling time has to pass in reality. The result is
        // checked, so a device that does not come back fails here and not at the later
        // comparisons.
        QVERIFY(QTest::qWaitFor(
            [&] {
                const auto temperature = thermal.getFanRelatedTemp(DOVOThermal::CPUFanIdx);
                // The news is taken after the temperature is read and before the poll can succeed,
                // so what the last read brings about is still collected. It adds up over the
                // polls, since each call hands over only what is new.
                for (const FirmwareNews& news : thermal.takeNews())
                    told.push_back(news.summary + deviceChange(news.device));
                return temperature == std::optional(45);
            },
            5000));
        QCOMPARE(told,
                 (std::vector<std::string>{"Fan device gone (gone)", "Fan device back (back)"}));
        // Guards the lower bound: the wait above would also succeed for a device taken back too
        // early.
        QVERIFY2(sinceAdded.elapsed() >= 1000, "back before it had been there a second");
        // Adding the device again wrote its files anew from the fixture, so the 40 can stand there
        // only because the boost was written a second time. fan1 is the CPU's fan in this layout.
        QCOMPARE(laptop.read(DRIVER_LAPTOP + "fan1_boost"), QString("40"));
    }

    // The laptop's driver loads late at log-on: its device is waited for while only another
    // device (or none) is there, and taken also when it comes after the wait.
    void theLaptopsDeviceIsWaitedFor_data() {
        // The devices there before DOVOThermal is constructed, never the laptop's own. The first
        // reading tells which device was taken: 45 is the laptop's CPU, 30 the namesake's.
        QTest::addColumn<QStringList>("atStart");
        QTest::addColumn<bool>("duringTheWait"); // false: it comes after the wait
        QTest::addColumn<std::optional<int>>("firstReading");
        QTest::newRow("alone, during the wait")
            << QStringList{WITH_CUSTOM} << true << std::optional(45);
        QTest::newRow("beside a namesake, during the wait")
            << QStringList{NAMESAKE, WITH_CUSTOM} << true << std::optional(45);
        // The wait ends without the laptop's device, so the namesake is used for the time being
        // instead of the start failing.
        QTest::newRow("beside a namesake, after the wait")
            << QStringList{NAMESAKE, WITH_CUSTOM} << false << std::optional(30);
    }
    void theLaptopsDeviceIsWaitedFor() {
        QFETCH(QStringList, atStart);
        QFETCH(bool, duringTheWait);
        QFETCH(std::optional<int>, firstReading);
        EmulatedLaptop laptop;
        QVERIFY(laptop.add(atStart));
        bool comeLater = false;
        int waits = 0;
        // Stands for udev: in the rows where the device comes during the wait, the first question
        // adds it; otherwise the answer is no until comeLater is set. Each question is counted, so
        // the end of the test can tell whether anyone still asks.
        const auto arrive = [&] {
            ++waits;
            if (duringTheWait || comeLater)
                return laptop.add(CPU_FAN_FIRST);
            return false;
        };
        const std::string root = laptop.root().toStdString();
        DiagnosticCapture capture;
        // The third argument holds the longest wait and a function that makes the source of
        // announcements. Its lambdas refer to locals of this test, all declared before DOVOThermal
        // and so destroyed after it.
        DOVOThermal thermal(sysfsEnvironment(
            root, [root] { return kernelPlatformProfile(root + "/sys"); },
            DeviceWait{std::chrono::seconds(5),
                       [&] { return std::make_shared<ScriptedArrivals>(arrive); }}));
        QCOMPARE(capture.lines.front(), "Waiting up to 5 s for the laptop's fan device");
        QCOMPARE(thermal.getFanRelatedTemp(DOVOThermal::CPUFanIdx), firstReading);
        QVERIFY(thermal.setMode(Mode::Custom));
        // In the last row this boost goes to the namesake, as the laptop's device is not there
        // yet. It has to be carried over to the laptop's device later.
        QVERIFY(thermal.setFanSpeed(DOVOThermal::CPUFanIdx, 40));
        QVERIFY(thermal.takeNews().empty());
        if (!duringTheWait) {
            // From here on the next question about arrivals adds the device. No reading is asked
            // for in between, so it is takeNews itself that looks for the device, takes it over
            // and reports it.
            comeLater = true;
            const auto news = thermal.takeNews();
            QCOMPARE(news.size(), std::size_t(1));
            QCOMPARE(news.front().summary, "Fan device found");
            // The value set while the namesake was in use now stands in the laptop's own file,
            // without another call of setFanSpeed.
            QCOMPARE(laptop.read(DRIVER_LAPTOP + "fan1_boost"), QString("40"));
        }
        // Its fans are found anew: the namesake had no GPU's fan.
        QCOMPARE(thermal.getFanRelatedTemp(DOVOThermal::CPUFanIdx), std::optional(45));
        // Checked after the device is taken in all rows, so each path has to end with the same two
        // panels, however the machine began.
        QCOMPARE(thermal.getFanRelatedTemp(DOVOThermal::GPUFanIdx), std::optional(52));
        // Once the laptop's own device is read, no more devices are waited for.
        const int waited = waits;
        // The same call that found the late device above must ask nothing now, which the unchanged
        // count shows.
        QVERIFY(thermal.takeNews().empty());
        QCOMPARE(waits, waited);
    }

    void noFirmwareToControl_data() {
        QTest::addColumn<Machine>("machine");
        QTest::addColumn<QString>("text");
        const QString neither = "no hwmon device with fan boost control and no platform profile "
                                "found";
        QTest::newRow("nothing") << Machine{} << neither;
        // Such fans could only be watched and not controlled, so the text is the same as for a
        // machine with nothing at all. Beside a profile the same fans are accepted.
        QTest::newRow("fans without boost, no profile") << Machine{{NO_BOOST}, {}} << neither;
        // The profile could be set, but there would be no temperatures for the fail-safe, so the
        // refusal has a text of its own.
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
        // The refusal comes from the constructor. QFAIL records the failure and leaves the
        // function, so a machine accepted by mistake does not pass in silence.
        try {
            DOVOThermal thermal(environmentOf(laptop));
            QFAIL("a firmware was found");
        } catch (const NoDOVOWMIClass& error) {
            // The start-up box's account: what was found, this kernel, how to look, the rights.
            utsname system{};
            // The account names the kernel that is running and not one from the emulated tree, so
            // the expected text has to be asked from the same system.
            QCOMPARE(::uname(&system), 0);
            const QString detail = QString::fromStdString(error.detail);
            for (const QString& part :
                 {"Found: " + text + ".", QString("Linux ") + system.release,
                  QString("needs Linux 6.15 or later"),
                  QString("grep . /sys/class/hwmon/hwmon*/{name,*_label,pwm*_auto_channels_temp}"),
                  QString("sudo adduser $USER orvane"), QString("\"Linux laptops\"")})
                QVERIFY2(detail.contains(part), qPrintable(part + " not in: " + detail));
        }
        // The log gets only the short finding; the long account with its advice stays in the
        // exception for the start-up box.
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
        // The three kinds of machine most rows share: the profile offers custom, the profile lacks
        // it, or there is no profile at all.
        const Machine withCustom{{TWO_FANS, WITH_CUSTOM}, {}};
        const Machine withoutCustom{{TWO_FANS, WITHOUT_CUSTOM}, {}};
        const Machine noProfile{{TWO_FANS}, {}};
        // Every row starts in Custom with boosts 40 (GPU fan) and 30 (CPU fan) where it has them.
        QTest::newRow("Balanced") << withCustom << LAPTOP << CLASS_PROFILE << Mode::Balanced << true
                                  << "balanced"
                                  << "0 0";
        // Where performance is offered, the boosts go back to 0 in G mode, as in Balanced: the
        // cooling is left to the firmware's own profile. Full boosts are written only in the rows
        // without performance.
        QTest::newRow("G mode") << withCustom << LAPTOP << CLASS_PROFILE << Mode::G_Mode << true
                                << "performance"
                                << "0 0";
        QTest::newRow("Custom") << withCustom << LAPTOP << CLASS_PROFILE << Mode::Custom << true
                                << "custom"
                                << "40 30";
        // Without a custom choice the mode is built from balanced plus the boosts, so the profile
        // file alone does not tell Custom from Balanced on such a machine.
        QTest::newRow("Custom without a custom profile")
            << withoutCustom << LAPTOP << CLASS_PROFILE << Mode::Custom << true << "balanced"
            << "40 30";
        // The empty file name makes the test skip the profile, as there is no file to read. Only
        // the boosts show which mode is in force.
        QTest::newRow("Balanced without a profile")
            << noProfile << LAPTOP << QString() << Mode::Balanced << true << QString() << "0 0";
        // With no profile to ask for more cooling, G mode can act only through the fans, so every
        // boost goes to 255.
        QTest::newRow("G mode without a profile")
            << noProfile << LAPTOP << QString() << Mode::G_Mode << true << QString() << "255 255";
        QTest::newRow("Custom without a profile")
            << noProfile << LAPTOP << QString() << Mode::Custom << true << QString() << "40 30";
        QTest::newRow("legacy file")
            << Machine{{ONE_FAN}, "balanced performance custom"} << SMALL_LAPTOP << LEGACY_PROFILE
            << Mode::G_Mode << true << "performance"
            << "0";
        // Without performance, G mode is the most cooling the firmware offers.
        QTest::newRow("G mode without performance: custom at full boost")
            << Machine{{ONE_FAN}, "low-power balanced balanced-performance custom"} << SMALL_LAPTOP
            << LEGACY_PROFILE << Mode::G_Mode << true << "custom"
            << "255";
        // The next choice after custom: balanced-performance cools less than performance would, so
        // the boost goes to its maximum on top of it.
        QTest::newRow("G mode without performance or custom: balanced-performance, full boost")
            << Machine{{ONE_FAN}, "low-power balanced balanced-performance"} << SMALL_LAPTOP
            << LEGACY_PROFILE << Mode::G_Mode << true << "balanced-performance"
            << "255";
        // low-power is not taken, since it would not cool harder. The profile stays balanced, as
        // Custom left it, and the boost does all the work.
        QTest::newRow("G mode with no cooler profile: full boost in the profile in force")
            << Machine{{ONE_FAN}, "low-power balanced"} << SMALL_LAPTOP << LEGACY_PROFILE
            << Mode::G_Mode << true << "balanced"
            << "255";
        // custom is offered here too, but it was worth taking above only for its boosts. Fans that
        // cannot be boosted make balanced-performance the better choice.
        QTest::newRow("G mode without performance or boost: balanced-performance")
            << Machine{{NO_BOOST}, "low-power balanced balanced-performance custom"} << SMALL_LAPTOP
            << LEGACY_PROFILE << Mode::G_Mode << true << "balanced-performance" << QString();
        // No boost files exist, so the list read back is empty and compares equal to the null
        // QString of the row.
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
        // Starting from Custom with boosts set shows that the other modes really clear or raise
        // them; from a fresh tree a 0 could be just the fixture's own value.
        QVERIFY(thermal.setMode(Mode::Custom));
        // The results are not checked, as some of the machines have no GPU fan or no boost to set.
        // What was really written is compared below.
        thermal.setFanSpeed(DOVOThermal::GPUFanIdx, 40);
        thermal.setFanSpeed(DOVOThermal::CPUFanIdx, 30);

        QCOMPARE(thermal.setMode(mode), applied);
        if (!profileFile.isEmpty())
            QCOMPARE(laptop.read(profileFile), profile);
        QStringList written;
        // entryList sorts by name, which is channel order as long as the numbers have one digit. A
        // file that cannot be read shows up as "unreadable" and fails the comparison instead of
        // being left out.
        for (const QString& name : QDir(laptop.file(device)).entryList({"fan*_boost"}))
            written << laptop.read(device + name).value_or("unreadable");
        QCOMPARE(written.join(' '), boosts);
        // There is no firmware variant of Balanced to take.
        if (mode == Mode::Balanced)
            QCOMPARE(capture.lines, (std::vector<std::string>{"Balanced mode patch: False"}));
    }

    // What G mode was made of is told once, naming it; with nothing to cool harder the refusal
    // says what the profile offers.
    void gModeWithoutPerformanceIsTold() {
        EmulatedLaptop laptop;
        QVERIFY(build(laptop, {{ONE_FAN}, "low-power balanced balanced-performance custom"}));
        DiagnosticCapture capture;
        DOVOThermal thermal(environmentOf(laptop));
        // G mode is entered twice with Balanced between, so the second entry is a real change of
        // mode and yet must not repeat the message.
        for (const Mode mode : {Mode::G_Mode, Mode::Balanced, Mode::G_Mode})
            QVERIFY(thermal.setMode(mode));
        const std::string line =
            "G mode as the most cooling: the profile custom with every fan boost at its maximum "
            "(no performance among the platform profile's choices low-power balanced "
            "balanced-performance custom)";
        // Counted and not compared as the whole log, because Balanced writes a line of its own
        // there.
        QCOMPARE(std::count(capture.lines.begin(), capture.lines.end(), line), 1);
        const auto news = thermal.takeNews();
        QCOMPARE(news.size(), std::size_t{1});
        QCOMPARE(news.front().body, "No performance profile: G mode is the profile custom with "
                                    "every fan boost at its maximum");

        // The same choices are enough for G mode on a machine with a fan that can be boosted, as
        // the table above has it. Here the fans have no boost, so nothing is left to raise.
        EmulatedLaptop bare;
        QVERIFY(build(bare, {{NO_BOOST}, "low-power balanced"}));
        DOVOThermal nothingToRaise(environmentOf(bare));
        try {
            // Refusing by an exception carries the reason to the caller, which a plain false could
            // not.
            nothingToRaise.setMode(Mode::G_Mode);
            QFAIL("G mode was taken as set");
        } catch (const PlatformError& refusal) {
            QCOMPARE(refusal.what(), std::string("No G mode: the platform profile offers no "
                                                 "performance (its choices: low-power balanced) "
                                                 "and no fan can be boosted"));
        }
    }

    // Another program's write to the profile or a boost is news once, with what the firmware now
    // holds; the program's own writes are none. In place, as the kernel changes an attribute.
    void changesFromOutsideAreNews_data() {
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<QString>("attribute");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("news"); // empty: none
        QTest::newRow("profile in Balanced") << Mode::Balanced << CLASS_PROFILE << "low-power"
                                             << "profile low-power";
        QTest::newRow("profile in G mode") << Mode::G_Mode << CLASS_PROFILE << "balanced"
                                           << "profile balanced";
        QTest::newRow("a boost in Custom") << Mode::Custom << LAPTOP + "fan1_boost"
                                           << "200"
                                           << "fan1_boost 200";
        // The program has written 40 to fan1 before, and the outside change goes to fan2, so the
        // news has to name the right file and not the one last written by the program.
        QTest::newRow("a boost in Balanced") << Mode::Balanced << LAPTOP + "fan2_boost"
                                             << "90"
                                             << "fan2_boost 90";
        // The file is written but its value stays the same. News is about what the firmware holds,
        // not about the fact that someone wrote.
        QTest::newRow("the same value written again")
            << Mode::Balanced << CLASS_PROFILE << "balanced" << QString();
    }
    void changesFromOutsideAreNews() {
        QFETCH(Mode, mode);
        QFETCH(QString, attribute);
        QFETCH(QString, text);
        QFETCH(QString, news);
        EmulatedLaptop laptop;
        QVERIFY(laptop.add(QStringList{TWO_FANS, WITH_CUSTOM}));
        DOVOThermal thermal(environmentOf(laptop));
        QVERIFY(thermal.setMode(mode));
        thermal.setFanSpeed(DOVOThermal::GPUFanIdx, 40);
        // The mode and the boost just set are the program's own writes and must leave no news. It
        // also empties the queue, so what follows can come only from the change below.
        QVERIFY(thermal.takeNews().empty());
        QVERIFY(laptop.change(attribute, text));
        std::vector<std::string> told;
        // The second round has to bring nothing, as a change that was told is then the known
        // state. News of another kind appears as "(other news)" and fails the comparison.
        for (int tick = 0; tick < 2; ++tick)
            for (const FirmwareNews& item : thermal.takeNews())
                told.push_back(item.changedFromOutside.value_or("(other news)"));
        QCOMPARE(told, news.isEmpty() ? std::vector<std::string>{}
                                      : std::vector<std::string>{news.toStdString()});
    }

    void boostsGoToTheUnitsFans_data() {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("boosts"); // every fan's, in channel order
        // The CPU's slider at 70, then the GPU's at 300: the protocol's byte ends at 255.
        QTest::newRow("labels of our own") << TWO_FANS << LAPTOP << "255 70";
        QTest::newRow("CPU's fan first") << CPU_FAN_FIRST << DRIVER_LAPTOP << "70 255";
        QTest::newRow("GPU's fan first") << GPU_FAN_FIRST << DRIVER_LAPTOP << "255 70";
        // Both sliders write the same file: 70 for the CPU first, then 300 for the GPU, cut to
        // 255, which is what remains.
        QTest::newRow("one shared fan: the last slider moved")
            << SHARED_FAN << DRIVER_LAPTOP << "255";
        // The fans alternate between the units, so the CPU's 70 goes to fan1 and fan3 and the
        // GPU's 255 to fan2 and fan4, although each panel shows only the first of them.
        QTest::newRow("four fans: every fan of the unit")
            << FOUR_FANS << DRIVER_LAPTOP << "70 255 70 255";
    }
    void boostsGoToTheUnitsFans() {
        QFETCH(QString, fixture);
        QFETCH(QString, device);
        QFETCH(QString, boosts);
        EmulatedLaptop laptop;
        QVERIFY(laptop.add(QStringList{fixture, WITH_CUSTOM}));
        DOVOThermal thermal(environmentOf(laptop));
        // The order of the two calls matters for the shared fan, where the later one wins.
        // Swapped, that row would end at 70.
        QVERIFY(thermal.setFanSpeed(DOVOThermal::CPUFanIdx, 70));
        QVERIFY(thermal.setFanSpeed(DOVOThermal::GPUFanIdx, 300));
        QStringList written;
        for (const QString& name : QDir(laptop.file(device)).entryList({"fan*_boost"}))
            written << laptop.read(device + name).value_or("unreadable");
        QCOMPARE(written.join(' '), boosts);
        // An index that belongs to no panel is refused with false, whereas a write that fails
        // throws, as boostWriteErrorsAreLoud checks.
        QVERIFY(!thermal.setFanSpeed(2, 50));
    }

    // A boost that cannot be written fails as loudly as a mode: the window must not show it
    // as set. A directory in its place refuses the write even to root.
    void boostWriteErrorsAreLoud() {
        EmulatedLaptop laptop;
        QVERIFY(laptop.add(QStringList{TWO_FANS, WITH_CUSTOM}));
        // The directory takes the file's place before DOVOThermal is built, so the device is found
        // with it and the trouble shows only at the write.
        QVERIFY(laptop.remove(LAPTOP + "fan2_boost"));
        QVERIFY(QDir().mkdir(laptop.file(LAPTOP + "fan2_boost")));
        DOVOThermal thermal(environmentOf(laptop));
        const std::string error =
            "Cannot write " + laptop.file(LAPTOP + "fan2_boost").toStdString() + ": Is a directory";
        // Both ways to the same file are tried: the slider writes it directly, and Balanced writes
        // it to set the boosts back to 0. Each has to pass on the same error with the full path.
        for (const auto& write : std::vector<std::function<void()>>{
                 [&] { thermal.setFanSpeed(DOVOThermal::CPUFanIdx, 70); },
                 [&] { thermal.setMode(Mode::Balanced); }}) {
            // Each write gets its own try, so that the first failure does not keep the second from
            // being tested.
            try {
                write();
                QFAIL("the write was taken as done");
            } catch (const PlatformError& failure) {
                QCOMPARE(failure.what(), error);
            }
        }
    }

    void writeFailuresSayWhatToDo_data() {
        QTest::addColumn<int>("error");
        QTest::addColumn<bool>("remediable");
        // Both errors mean that the right to write is missing, so the user can do something about
        // it. EIO comes from the device, where joining a group would not help.
        QTest::newRow("EACCES") << EACCES << true;
        QTest::newRow("EPERM") << EPERM << true;
        QTest::newRow("EIO") << EIO << false;
    }
    void writeFailuresSayWhatToDo() {
        QFETCH(int, error);
        QFETCH(bool, remediable);
        // A path of each row's own: the advice is printed once per file.
        const std::string path = "/sys/class/hwmon/hwmon4/fan1_boost." + std::to_string(error);
        const std::string advice = "No right to write " + path +
                                   ": join the group orvane (sudo adduser $USER orvane) and log "
                                   "in again; without that group, install the udev rule and "
                                   "tmpfiles entry that come with Orvane (man orvane, FILES)";
        DiagnosticCapture capture;
        try {
            // Called directly with the error number, as root would not be refused by file
            // permissions and the case could not be made on disk there.
            throwWriteFailure(path, error);
        } catch (const RemediablePlatformError& failure) {
            // Handlers are tried in order, so the more specific error is caught first. Its advice
            // is also printed, while the plain error in the handler below leaves the log empty and
            // its report to the caller.
            QVERIFY(remediable);
            QCOMPARE(failure.what(), advice);
            QCOMPARE(capture.lines, std::vector<std::string>{advice});
            return;
        } catch (const PlatformError& failure) {
            QVERIFY(!remediable);
            QCOMPARE(failure.what(), "Cannot write " + path + ": " + std::strerror(error));
            QVERIFY(capture.lines.empty());
            return;
        }
        QFAIL("no error thrown");
    }

    // Of several class devices the lowest number is the firmware's, also past 9.
    void lowestProfileDevice() {
        EmulatedLaptop laptop;
        // Created from the highest number down, so taking the first one made would pick 10. The
        // handlers' names carry the numbers and play no part in the choice.
        for (const QString& number : QStringList{"10", "1", "0"})
            QVERIFY(laptop.add("P: /devices/virtual/platform-profile/platform-profile-" + number +
                               "\nE: SUBSYSTEM=platform-profile\nA: name=handler" + number +
                               "\nA: choices=balanced performance\nA: profile=balanced\n"));
        const auto profile = kernelPlatformProfile(laptop.file("/sys").toStdString());
        QVERIFY(profile);
        // All three start in balanced, so the one file that reads performance afterwards is the
        // device that was chosen, and the other two show that nothing else was written.
        profile->select("performance");
        const QString device = "/sys/class/platform-profile/platform-profile-%1/profile";
        QCOMPARE(laptop.read(device.arg(0)), QString("performance"));
        QCOMPARE(laptop.read(device.arg(1)), QString("balanced"));
        QCOMPARE(laptop.read(device.arg(10)), QString("balanced"));
    }

    // A class device is a handler's own profile, which the udev rule opens to the group: it is
    // taken wherever the firmware's legacy file is there too, which is taken only alone.
    void classDeviceBeforeLegacyFile() {
        EmulatedLaptop laptop;
        QVERIFY(laptop.add(QStringList{TWO_FANS, WITHOUT_CUSTOM}));
        // The legacy file starts in quiet and the class device in balanced, so current() already
        // tells which of the two is read. After select() the files show which one is written.
        QVERIFY(laptop.addLegacyProfile("quiet balanced performance", "quiet"));
        const auto profile = kernelPlatformProfile(laptop.file("/sys").toStdString());
        QVERIFY(profile);
        QCOMPARE(profile->current(), "balanced");
        profile->select("performance");
        QCOMPARE(laptop.read(CLASS_PROFILE), QString("performance"));
        QCOMPARE(laptop.read(LEGACY_PROFILE), QString("quiet"));

        EmulatedLaptop legacyAlone;
        QVERIFY(legacyAlone.add(TWO_FANS));
        QVERIFY(legacyAlone.addLegacyProfile("quiet balanced performance", "quiet"));
        const auto legacy = kernelPlatformProfile(legacyAlone.file("/sys").toStdString());
        QVERIFY(legacy);
        // The choices keep the order of the file, and it is in this order that the refusals
        // elsewhere in this test list them.
        QCOMPARE(legacy->choices(), (std::vector<std::string>{"quiet", "balanced", "performance"}));
        legacy->select("performance");
        QCOMPARE(legacyAlone.read(LEGACY_PROFILE), QString("performance"));

        EmulatedLaptop none;
        QVERIFY(none.add(TWO_FANS));
        // With neither interface there the result is null and not an error, as a machine with fan
        // boosts can do without a profile.
        QVERIFY(!kernelPlatformProfile(none.file("/sys").toStdString()));
    }

    // Without balanced among the choices, Balanced takes the nearest one offered, told once; with
    // none near, the reason names the choices.
    void balancedWithoutBalanced_data() {
        QTest::addColumn<QString>("choices");
        QTest::addColumn<QString>("profile"); // empty: refused
        // Both neighbours are offered here, quiet and balanced-performance, and the one that cools
        // more is taken.
        QTest::newRow("the step above") << "quiet balanced-performance performance"
                                        << "balanced-performance";
        // Nothing lies between quiet and performance but custom, which is not a step near
        // balanced, so quiet is the nearest.
        QTest::newRow("the step below") << "low-power quiet performance custom"
                                        << "quiet";
        QTest::newRow("nothing near") << "low-power performance custom" << QString();
    }
    void balancedWithoutBalanced() {
        QFETCH(QString, choices);
        QFETCH(QString, profile);
        EmulatedLaptop laptop;
        QVERIFY(laptop.add(ONE_FAN));
        // Starts in performance, which is no acceptable outcome of Balanced in these rows, so a
        // mode that changed nothing cannot pass as a success.
        QVERIFY(laptop.addLegacyProfile(choices, "performance"));
        DiagnosticCapture capture;
        DOVOThermal thermal(environmentOf(laptop));
        if (profile.isEmpty()) {
            const std::string reason = "The platform profile offers no balanced, nor a profile "
                                       "near it (its choices: " +
                                       choices.toStdString() + ")";
            // Asked twice: each request has to fail with the reason, but the log gets it only
            // once, which the count after the loop checks.
            for (int request = 0; request < 2; ++request) {
                try {
                    thermal.setMode(Mode::Balanced);
                    QFAIL("Balanced was taken as set");
                } catch (const PlatformError& error) {
                    QCOMPARE(error.what(), reason);
                }
            }
            QCOMPARE(std::count(capture.lines.begin(), capture.lines.end(), reason), 1);
            // A refused mode leaves the profile as it was.
            QCOMPARE(laptop.read(LEGACY_PROFILE), QString("performance"));
            return;
        }
        QVERIFY(thermal.setMode(Mode::Balanced));
        // G mode between the two moves the profile away, so the second Balanced has to write the
        // substitute again, yet without a second message. Both rows that come this far offer
        // performance, so G mode adds no news of its own.
        QVERIFY(thermal.setMode(Mode::G_Mode));
        QVERIFY(thermal.setMode(Mode::Balanced));
        QCOMPARE(laptop.read(LEGACY_PROFILE), profile);
        const auto news = thermal.takeNews();
        QCOMPARE(news.size(), std::size_t(1));
        QCOMPARE(news.front().summary, "No balanced profile");
        QCOMPARE(news.front().body, "Balanced uses the profile " + profile.toStdString() +
                                        ", the nearest the firmware offers");
        QVERIFY(std::count(capture.lines.begin(), capture.lines.end(),
                           "No balanced profile: the platform profile offers no balanced (its "
                           "choices: " +
                               choices.toStdString() + "): Balanced uses " +
                               profile.toStdString()) == 1);
    }
};

// Runs without a display, as only a QCoreApplication is made. The polling in
// aDeviceBackUnderItsOldNumber needs no more than that.
QTEST_GUILESS_MAIN(TestBackendSysfs)
#include "tst_backend_sysfs.moc"
