// SPDX-License-Identifier: GPL-3.0-or-later
// The real program on an emulated laptop: umockdev stands in for /sys with the fixtures' devices,
// and no ORVANE_FIRMWARE is set, so the program finds the firmware as on a real machine. Checked
// through its output, its windows and the emulated attribute files.
#include "another_user.h"
#include "emulated_laptop.h"
#include "notice_daemon.h"
#include "program_output.h"
#include "program_window.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// "PATH=TEXT" for each attribute, read now.
QStringList attributes(const EmulatedLaptop& laptop, const QStringList& paths) {
    QStringList found;
    for (const QString& path : paths)
        found << path + '=' + laptop.read(path).value_or("(none)");
    return found;
}

QStringList pathsOf(const QStringList& assignments) {
    QStringList paths;
    for (const QString& assignment : assignments)
        paths << assignment.section('=', 0, 0);
    return paths;
}

// Whether the attributes come to be as EXPECTED ("PATH=TEXT"). The running program may write
// one again while it is read (the window writes both boosts once more when the sliders settle),
// and an emulated attribute is empty for the moment between truncation and writing.
bool attributesBecome(const EmulatedLaptop& laptop, const QStringList& expected) {
    return QTest::qWaitFor([&] { return attributes(laptop, pathsOf(expected)) == expected; }, 5000);
}

// Custom, with the CPU's fan at 40 and the GPU's at 70.
void storeSettings(QSettings& settings) {
    settings.clear();
    settings.setValue("app/mode", "Custom");
    settings.setValue("app/fan/cpu/speed", 40);
    settings.setValue("app/fan/gpu/speed", 70);
    settings.sync();
}

// Those settings in the user's own store, which the program reads at start.
void storeUserSettings() {
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, "orvane.app", "DOVO");
    storeSettings(settings);
}

// The fail-safe's clock 120 times as fast (a development build's ORVANE_FAILSAFE_CLOCK_RATE): a
// trip at the second high tick and a reset at the first tick without one, so that a case sees
// both in seconds. Every case that trips runs on it unless its own steps are timed against the
// trip delay (aDeviceThatGoesAndComesBack). The delays themselves are the window's suites'
// (tst_window_failsafe); modesBoostsAndFailsafeOnTheLaptop keeps the real ones end to end, as a
// CTest entry of its own.
QProcessEnvironment
withFastFailsafe(QProcessEnvironment environment = QProcessEnvironment::systemEnvironment()) {
    environment.insert("ORVANE_FAILSAFE_CLOCK_RATE", "120");
    return environment;
}

// The notices after the one numbered AFTER, newest first, once there is one (empty if none came
// within 10 s). A case after others passes the newest of theirs: their last notices may still be
// on the screen when it starts.
QJsonArray noticesOnceShown(qint64 after = 0) {
    QJsonArray notices;
    const bool shown = QTest::qWaitFor(
        [&] {
            notices = {};
            for (const QJsonValue& notice : closeAllAndReadHistory())
                if (noticeNumber(notice) > after)
                    notices.append(notice);
            return !notices.isEmpty();
        },
        10000);
    return shown ? notices : QJsonArray();
}

} // namespace

class TestLaptopSysfs : public QObject {
    Q_OBJECT

    QProcess orvane;
    ProgramOutput output{orvane};

    // WRAPPER: a command that runs the program, such as setpriv with its options.
    void start(const EmulatedLaptop& laptop,
               const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
               const QStringList& wrapper = {},
               const QString& binary = qEnvironmentVariable("ORVANE_BINARY")) {
        output.clear();
        auto env = laptop.programEnvironment(environment);
        env.remove("ORVANE_FIRMWARE");
        env.remove("ORVANE_FIRMWARE_LOG");
        orvane.setProcessEnvironment(env);
        orvane.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        if (wrapper.isEmpty())
            orvane.start(binary, {});
        else
            orvane.start(wrapper.first(), wrapper.mid(1) << binary);
    }

    // SIGTERM takes the program's exit path.
    bool endsWithBalanced() {
        if (::kill(static_cast<pid_t>(orvane.processId()), SIGTERM) != 0 ||
            !orvane.waitForFinished(15000) || orvane.exitStatus() != QProcess::NormalExit ||
            orvane.exitCode() != 0)
            return false;
        const QStringList all = output.lines();
        return all.mid(all.size() - 3) ==
               QStringList{"exit", "Set mode Balanced: ok", "Cleanup: done"};
    }

private slots:
    void initTestCase() {
        QVERIFY2(QFile::exists(qEnvironmentVariable("ORVANE_BINARY")), "ORVANE_BINARY not built");
    }

    void cleanup() {
        if (orvane.state() != QProcess::NotRunning) {
            orvane.kill();
            orvane.waitForFinished();
        }
        orvane.setChildProcessModifier({});
    }

    // On the fail-safe's real delays, which other cases may run faster (withFastFailsafe).
    void modesBoostsAndFailsafeOnTheLaptop() {
        if (!qEnvironmentVariableIsSet("ORVANE_TEST_REAL_TIME"))
            QSKIP("takes the fail-safe's real minute: the CTest entry tst_laptop_sysfs_real_time "
                  "runs it, with ORVANE_TEST_REAL_TIME=1");
        EmulatedLaptop laptop;
        QVERIFY(laptop.add(QStringList{TWO_FANS, WITH_CUSTOM}));
        storeUserSettings();
        const QStringList files{CLASS_PROFILE, LAPTOP + "fan1_boost", LAPTOP + "fan2_boost"};
        // The system's clock even where the caller's environment speeds it up.
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.remove("ORVANE_FAILSAFE_CLOCK_RATE");

        start(laptop, environment);
        QVERIFY(orvane.waitForStarted());
        QVERIFY(output.waitForLine("Set CPU fan speed to 40: ok", 15000));
        // No firmware variant of Balanced here; the stored boosts follow the stored mode.
        const QStringList started = output.lines();
        for (const QString& line :
             QStringList{"Balanced mode patch: False", "Set mode Balanced: ok",
                         "Set mode Custom: ok", "Set GPU fan speed to 70: ok"})
            QVERIFY2(started.contains(line), qPrintable(line));
        QVERIFY(attributesBecome(laptop,
                                 (QStringList{CLASS_PROFILE + "=custom", LAPTOP + "fan1_boost=70",
                                              LAPTOP + "fan2_boost=40"})));
        QVERIFY(programWindowShown(qEnvironmentVariable("DISPLAY")));

        // The GPU heats up while the program runs: the fail-safe reads it from the file.
        QVERIFY(laptop.change(LAPTOP + "temp2_input", "91600"));
        QVERIFY(output.waitForLine("Fail-safe tripped at GPU=92 CPU=55", 20000));
        QVERIFY(output.waitForLine("Set mode G_Mode: ok", 1000));
        // The window's panels show the emulated temperatures: the fail-safe's notice quotes them.
        const QJsonArray notices = noticesOnceShown();
        QVERIFY(!notices.isEmpty());
        QCOMPARE(noticeField(notices.first(), "summary"), QString("G-Mode"));
        QCOMPARE(noticeField(notices.first(), "body"),
                 QString("GPU: 92°C, CPU: 55°C\nThermal mode changed [Fail-safe]"));
        QVERIFY(attributesBecome(laptop,
                                 (QStringList{CLASS_PROFILE + "=performance",
                                              LAPTOP + "fan1_boost=0", LAPTOP + "fan2_boost=0"})));

        // Cool again: after a minute without a high reading Custom comes back, boosts and all.
        QVERIFY(laptop.change(LAPTOP + "temp2_input", "60000"));
        QVERIFY(output.waitForLine("Fail-safe reset", 90000));
        QVERIFY(attributesBecome(laptop,
                                 (QStringList{CLASS_PROFILE + "=custom", LAPTOP + "fan1_boost=70",
                                              LAPTOP + "fan2_boost=40"})));

        QVERIFY(endsWithBalanced());
        QCOMPARE(attributes(laptop, files),
                 (QStringList{CLASS_PROFILE + "=balanced", LAPTOP + "fan1_boost=0",
                              LAPTOP + "fan2_boost=0"}));
        QVERIFY(!output.text().contains("The fail-safe's clock runs"));
    }

    // A crash cannot take the exit path: the profile's Balanced and no boost are written from
    // the signal's handler, and the crash still ends the program (its core).
    void aCrashLeavesBalanced_data() {
        QTest::addColumn<QStringList>("descriptions");
        QTest::addColumn<QString>("legacyChoices"); // the firmware's profile file; empty: none
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("signal");
        QTest::addColumn<QStringList>("running");
        QTest::addColumn<QStringList>("crashed");
        QTest::newRow("SIGSEGV in Custom, the profile class")
            << QStringList{TWO_FANS, WITH_CUSTOM} << QString() << "Custom" << SIGSEGV
            << QStringList{CLASS_PROFILE + "=custom", LAPTOP + "fan1_boost=70",
                           LAPTOP + "fan2_boost=40"}
            << QStringList{CLASS_PROFILE + "=balanced", LAPTOP + "fan1_boost=0",
                           LAPTOP + "fan2_boost=0"};
        QTest::newRow("SIGBUS in G mode, the firmware's profile file")
            << QStringList{ONE_FAN} << "low-power balanced performance custom"
            << "G_Mode" << SIGBUS
            << QStringList{LEGACY_PROFILE + "=performance", SMALL_LAPTOP + "fan1_boost=0"}
            << QStringList{LEGACY_PROFILE + "=balanced", SMALL_LAPTOP + "fan1_boost=0"};
        QTest::newRow("SIGABRT in Custom, no profile: the boosts alone")
            << QStringList{TWO_FANS} << QString() << "Custom" << SIGABRT
            << QStringList{LAPTOP + "fan1_boost=70", LAPTOP + "fan2_boost=40"}
            << QStringList{LAPTOP + "fan1_boost=0", LAPTOP + "fan2_boost=0"};
    }
    void aCrashLeavesBalanced() {
        QFETCH(QStringList, descriptions);
        QFETCH(QString, legacyChoices);
        QFETCH(QString, mode);
        QFETCH(int, signal);
        QFETCH(QStringList, running);
        QFETCH(QStringList, crashed);
        EmulatedLaptop laptop;
        QVERIFY(laptop.add(descriptions));
        if (!legacyChoices.isEmpty())
            QVERIFY(laptop.addLegacyProfile(legacyChoices, "balanced"));
        {
            QSettings settings(QSettings::NativeFormat, QSettings::UserScope, "orvane.app", "DOVO");
            storeSettings(settings);
            settings.setValue("app/mode", mode);
        }
        auto env = QProcessEnvironment::systemEnvironment();
        // The sanitizers' own reports of a fault would end it by SIGABRT instead.
        env.insert("ASAN_OPTIONS",
                   env.value("ASAN_OPTIONS") + ":handle_segv=0:handle_sigbus=0:handle_sigfpe=0");
        orvane.setChildProcessModifier([] {
            // No core file of the test's crashes.
            const rlimit noCore{0, 0};
            ::setrlimit(RLIMIT_CORE, &noCore);
        });

        start(laptop, env);
        QVERIFY(orvane.waitForStarted());
        QVERIFY(output.waitForLine("Set mode " + mode + ": ok", 15000));
        QVERIFY2(attributesBecome(laptop, running),
                 qPrintable(attributes(laptop, pathsOf(running)).join(' ')));
        QVERIFY(programWindowShown(qEnvironmentVariable("DISPLAY")));

        QCOMPARE(::kill(static_cast<pid_t>(orvane.processId()), signal), 0);
        QVERIFY(orvane.waitForFinished(15000));
        QCOMPARE(orvane.exitStatus(), QProcess::CrashExit);
        QCOMPARE(orvane.exitCode(), signal);
        QCOMPARE(attributes(laptop, pathsOf(crashed)), crashed);
    }

    void eachShape_data() {
        QTest::addColumn<QStringList>("descriptions");
        QTest::addColumn<QString>("legacyChoices"); // the firmware's profile file; empty: none
        QTest::addColumn<QStringList>("boostLines");
        QTest::addColumn<QStringList>("running"); // attributes once Custom is applied
        QTest::addColumn<QStringList>("ended");   // and after the exit
        const QStringList bothOk{"Set GPU fan speed to 70: ok", "Set CPU fan speed to 40: ok"};
        QTest::newRow("one fan, firmware profile file")
            << QStringList{ONE_FAN} << "low-power balanced performance custom"
            << QStringList{"Set GPU fan speed to 70: fail", "Set CPU fan speed to 40: ok"}
            << QStringList{LEGACY_PROFILE + "=custom", SMALL_LAPTOP + "fan1_boost=40"}
            << QStringList{LEGACY_PROFILE + "=balanced", SMALL_LAPTOP + "fan1_boost=0"};
        QTest::newRow("no custom profile")
            << QStringList{TWO_FANS, WITHOUT_CUSTOM} << QString() << bothOk
            << QStringList{CLASS_PROFILE + "=balanced", LAPTOP + "fan1_boost=70",
                           LAPTOP + "fan2_boost=40"}
            << QStringList{CLASS_PROFILE + "=balanced", LAPTOP + "fan1_boost=0",
                           LAPTOP + "fan2_boost=0"};
        QTest::newRow("no profile")
            << QStringList{TWO_FANS} << QString() << bothOk
            << QStringList{LAPTOP + "fan1_boost=70", LAPTOP + "fan2_boost=40"}
            << QStringList{LAPTOP + "fan1_boost=0", LAPTOP + "fan2_boost=0"};
    }
    void eachShape() {
        QFETCH(QStringList, descriptions);
        QFETCH(QString, legacyChoices);
        QFETCH(QStringList, boostLines);
        QFETCH(QStringList, running);
        QFETCH(QStringList, ended);
        EmulatedLaptop laptop;
        QVERIFY(laptop.add(descriptions));
        if (!legacyChoices.isEmpty())
            QVERIFY(laptop.addLegacyProfile(legacyChoices, "performance"));
        storeUserSettings();

        start(laptop);
        QVERIFY(orvane.waitForStarted());
        QVERIFY(output.waitForLine(boostLines.last(), 15000));
        const QStringList started = output.lines();
        const QStringList expected =
            QStringList{"Set mode Balanced: ok", "Set mode Custom: ok"} + boostLines;
        for (const QString& line : expected)
            QVERIFY2(started.contains(line), qPrintable(line));
        QVERIFY2(attributesBecome(laptop, running),
                 qPrintable(attributes(laptop, pathsOf(running)).join(' ')));
        QVERIFY(programWindowShown(qEnvironmentVariable("DISPLAY")));
        QVERIFY(endsWithBalanced());
        QCOMPARE(attributes(laptop, pathsOf(ended)), ended);
    }

    // The driver's machine shapes (emulated_laptop.h), each in Custom with one unit hot from the
    // start: the boosts land in that unit's fans, the fail-safe trips on the hot unit and quotes
    // both units' own temperatures, in its line and in the notice drawn from the panels; cool
    // again, the reset writes the boosts back into the same fans.
    void driverShapesTripOnTheHotUnit_data() {
        if (qEnvironmentVariableIsSet("ORVANE_TEST_SHAPES_APART"))
            QSKIP("the CTest entry tst_laptop_sysfs_shapes runs it, beside the rest of the suite");
        QTest::addColumn<QStringList>("descriptions");
        QTest::addColumn<QString>("hot");     // the sensor that heats up
        QTest::addColumn<QString>("tripped"); // GPU=.. CPU=..
        QTest::addColumn<QStringList>("boosts");
        // Within the GPU gauge's range (to 95), which the notice quotes.
        const QString gpuHot = "GPU=93 CPU=45";
        const QString cpuHot = "GPU=52 CPU=99";
        const QStringList cpuFirst{"fan1_boost=40", "fan2_boost=70"};
        const QStringList gpuFirst{"fan1_boost=70", "fan2_boost=40"};
        // Both sliders drive the one fan; the CPU's is written last.
        const QStringList shared{"fan1_boost=40"};
        const QStringList four{"fan1_boost=40", "fan2_boost=70", "fan3_boost=40", "fan4_boost=70"};
        const struct {
            const char* name;
            QStringList descriptions;
            QString gpuSensor;
            QStringList boosts;
        } shapes[] = {
            {"CPU's fan first", {CPU_FAN_FIRST, WITH_CUSTOM}, "temp2_input", cpuFirst},
            {"GPU's fan first", {GPU_FAN_FIRST, WITH_CUSTOM}, "temp3_input", gpuFirst},
            {"older kernel", {OLDER_KERNEL, WITH_CUSTOM}, "temp3_input", gpuFirst},
            {"shared fan", {SHARED_FAN, WITH_CUSTOM}, "temp3_input", shared},
            {"four fans", {FOUR_FANS, WITH_CUSTOM}, "temp2_input", four},
            {"low-power profile", {CPU_FAN_FIRST, PROFILE_LOW_POWER}, "temp2_input", cpuFirst},
        };
        for (const auto& shape : shapes) {
            QTest::addRow("%s, hot GPU", shape.name)
                << shape.descriptions << shape.gpuSensor << gpuHot << shape.boosts;
            QTest::addRow("%s, hot CPU", shape.name)
                << shape.descriptions << "temp1_input" << cpuHot << shape.boosts;
        }
    }
    void driverShapesTripOnTheHotUnit() {
        QFETCH(QStringList, descriptions);
        QFETCH(QString, hot);
        QFETCH(QString, tripped);
        QFETCH(QStringList, boosts);
        EmulatedLaptop laptop;
        QVERIFY(laptop.add(descriptions));
        const bool cpuHot = hot == "temp1_input";
        QVERIFY(laptop.write(DRIVER_LAPTOP + hot, cpuHot ? "99000" : "93000"));
        storeUserSettings();
        QStringList running{CLASS_PROFILE + "=custom"}, tripBoosts{CLASS_PROFILE + "=performance"};
        for (const QString& boost : boosts) {
            running << DRIVER_LAPTOP + boost;
            tripBoosts << DRIVER_LAPTOP + boost.section('=', 0, 0) + "=0";
        }
        const qint64 earlierNotice = newestNoticeNumber();

        start(laptop, withFastFailsafe());
        QVERIFY(orvane.waitForStarted());
        QVERIFY(output.waitForLine("Set CPU fan speed to 40: ok", 15000));
        QVERIFY2(attributesBecome(laptop, running),
                 qPrintable(attributes(laptop, pathsOf(running)).join(' ')));
        QVERIFY(output.waitForLine("Fail-safe tripped at " + tripped, 20000));
        QVERIFY(!output.text().contains("Fan pairing incomplete"));
        const QJsonArray notices = noticesOnceShown(earlierNotice);
        QVERIFY(!notices.isEmpty());
        QCOMPARE(noticeField(notices.first(), "body"),
                 QString(tripped).replace("GPU=", "GPU: ").replace(" CPU=", "°C, CPU: ") +
                     "°C\nThermal mode changed [Fail-safe]");
        QVERIFY2(attributesBecome(laptop, tripBoosts),
                 qPrintable(attributes(laptop, pathsOf(tripBoosts)).join(' ')));

        QVERIFY(laptop.change(DRIVER_LAPTOP + hot, cpuHot ? "45000" : "52000"));
        QVERIFY(output.waitForLine("Fail-safe reset", 20000));
        QVERIFY2(attributesBecome(laptop, running),
                 qPrintable(attributes(laptop, pathsOf(running)).join(' ')));
        QVERIFY(endsWithBalanced());
    }

    // The laptop's driver loads after the program starts (module order at log-on), alone or
    // beside another driver's device of the same name: the program waits for it on udev's events,
    // or takes it when it comes after the wait, and guards it from then on.
    void theLaptopsDeviceComesLate_data() {
        QTest::addColumn<QStringList>("atStart");
        QTest::addColumn<QString>("comesAfter"); // the line after which the device is added
        const QString waiting = "Waiting up to 5 s for the laptop's fan device";
        QTest::newRow("alone, during the wait") << QStringList{WITH_CUSTOM} << waiting;
        QTest::newRow("beside a namesake, during the wait")
            << QStringList{NAMESAKE, WITH_CUSTOM} << waiting;
        QTest::newRow("beside a namesake, after the wait")
            << QStringList{NAMESAKE, WITH_CUSTOM}
            << "The laptop's fan device did not come: reading /sys/class/hwmon/hwmon2, found by "
               "its files, until it does";
    }
    void theLaptopsDeviceComesLate() {
        QFETCH(QStringList, atStart);
        QFETCH(QString, comesAfter);
        EmulatedLaptop laptop;
        QVERIFY(laptop.add(atStart));
        storeUserSettings();
        start(laptop, withFastFailsafe());
        QVERIFY(orvane.waitForStarted());
        QVERIFY(output.waitForLine(comesAfter, 15000));
        QVERIFY(laptop.add(CPU_FAN_FIRST));
        QVERIFY(laptop.write(DRIVER_LAPTOP + "temp2_input", "93000"));
        laptop.announce("/sys/devices/platform/laptop-firmware/hwmon/hwmon4");
        QVERIFY(output.waitForLine("Fail-safe tripped at GPU=93 CPU=45", 20000));
        QCOMPARE(laptop.read(CLASS_PROFILE), QString("performance"));
        QCOMPARE(output.lines().contains("Fan device found: /sys/class/hwmon/hwmon4 (the laptop's "
                                         "own, read from now on)"),
                 !comesAfter.startsWith("Waiting"));
        QVERIFY(endsWithBalanced());
    }

    // No labels: the GPU's temp3 at 90 °C, above the GPU's threshold (85) and below the CPU's
    // (95), trips whichever panel shows it, or none, and the trip line names it.
    void unlabelledSensorsTripAtTheLowerThreshold_data() {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("tripped");
        QTest::addColumn<QString>("guessed");
        QTest::newRow("no labels, no channels: temp3 in no panel")
            << NO_LABELS << "Fail-safe tripped at GPU=38 CPU=45 temp3=90"
            << "temp1, temp2";
        QTest::newRow("the driver's channels, no labels: temp3 in the CPU's panel")
            << CHANNELS_WITHOUT_LABELS << "Fail-safe tripped at GPU=45 CPU=90 temp3=90"
            << "temp1, temp3";
    }
    void unlabelledSensorsTripAtTheLowerThreshold() {
        QFETCH(QString, fixture);
        QFETCH(QString, tripped);
        QFETCH(QString, guessed);
        EmulatedLaptop laptop;
        QVERIFY(laptop.add(QStringList{fixture, WITH_CUSTOM}));
        QVERIFY(laptop.write(DRIVER_LAPTOP + "temp3_input", "90000"));
        storeUserSettings();
        start(laptop, withFastFailsafe());
        QVERIFY(orvane.waitForStarted());
        const QString line = "Fan pairing guessed: no label places " + guessed +
                             " with the CPU or the GPU; the fail-safe holds every unlabelled "
                             "sensor against the lower threshold";
        QVERIFY(output.waitForLine(line, 15000));
        QVERIFY(output.waitForLine(tripped, 20000));
        // The history holds the suite's earlier notices too.
        const QString notice = "No label says which unit " + guessed +
                               " belongs to: the fail-safe holds every unlabelled sensor against "
                               "the lower threshold";
        QVERIFY(QTest::qWaitFor(
            [&] {
                for (const QJsonValue& shown : closeAllAndReadHistory())
                    if (noticeField(shown, "summary") == "Fan pairing guessed" &&
                        noticeField(shown, "body") == notice)
                        return true;
                return false;
            },
            10000));
        QVERIFY(endsWithBalanced());
        QCOMPARE(output.lines().count(line), 1);
    }

    // A sensor labelled GPU that no fan follows: one line names it and one notice says what the
    // fail-safe cannot watch, and the program runs on.
    void anUnwatchedUnitIsTold() {
        EmulatedLaptop laptop;
        QVERIFY(laptop.add(QStringList{UNWATCHED_GPU, WITH_CUSTOM}));
        start(laptop);
        QVERIFY(orvane.waitForStarted());
        const QString line = "Fan pairing incomplete: the fail-safe cannot watch the GPU (temp3 "
                             "\"GPU\" is read by no panel)";
        QVERIFY(output.waitForLine(line, 15000));
        // The history holds the suite's earlier notices too; the line is told once.
        QStringList told;
        QVERIFY(QTest::qWaitFor(
            [&] {
                told.clear();
                for (const QJsonValue& notice : closeAllAndReadHistory())
                    if (noticeField(notice, "summary") == "Fan pairing incomplete")
                        told << noticeField(notice, "body");
                return !told.isEmpty();
            },
            10000));
        QCOMPARE(told, QStringList{"The fail-safe cannot watch the GPU"});
        QVERIFY(endsWithBalanced());
        QCOMPARE(output.lines().count(line), 1);
    }

    // The driver reloaded (after a resume, a module update) while the program runs: its device
    // goes and comes back as another hwmonN, once in Custom and once long enough for the
    // fail-safe to trip. On the real trip delay: the first absence must end before it. The program
    // finds it again, writes the mode and boosts again, and ends by its exit path, with no fatal
    // box.
    void aDeviceThatGoesAndComesBack() {
        EmulatedLaptop laptop;
        QVERIFY(laptop.add(QStringList{CPU_FAN_FIRST, WITH_CUSTOM}));
        storeUserSettings();
        const QString device = "/sys/devices/platform/laptop-firmware/hwmon/";
        const QString hwmon = "/sys/class/hwmon/";
        const auto custom = [&](const QString& number) {
            return QStringList{CLASS_PROFILE + "=custom", hwmon + number + "/fan1_boost=40",
                               hwmon + number + "/fan2_boost=70"};
        };

        start(laptop);
        QVERIFY(orvane.waitForStarted());
        QVERIFY(output.waitForLine("Set CPU fan speed to 40: ok", 15000));
        QVERIFY(attributesBecome(laptop, custom("hwmon4")));

        laptop.removeDevice(device + "hwmon4");
        QVERIFY(output.waitForLine("Fan device gone: " + hwmon +
                                   "hwmon4 (no readings until it is "
                                   "back)"));
        QVERIFY(laptop.addRenumbered(CPU_FAN_FIRST, "hwmon4", "hwmon5"));
        QVERIFY(output.waitForLine("Fan device back: " + hwmon + "hwmon5"));
        QVERIFY2(attributesBecome(laptop, custom("hwmon5")),
                 qPrintable(attributes(laptop, pathsOf(custom("hwmon5"))).join(' ')));

        // Gone for longer: no readings count as high, and the fail-safe's G mode still goes to
        // the profile that is there.
        laptop.removeDevice(device + "hwmon5");
        QVERIFY(output.waitForLine("Fail-safe tripped at GPU=n/a CPU=n/a", 20000));
        QVERIFY(output.waitForLine("Set mode G_Mode: ok", 1000));
        QCOMPARE(laptop.read(CLASS_PROFILE), QString("performance"));
        // The reloaded driver starts from its own default profile: G mode is written again.
        QVERIFY(laptop.write(CLASS_PROFILE, "balanced"));
        QVERIFY(laptop.addRenumbered(CPU_FAN_FIRST, "hwmon4", "hwmon6"));
        QVERIFY(output.waitForLine("Fan device back: " + hwmon + "hwmon6"));
        QVERIFY(attributesBecome(laptop, {CLASS_PROFILE + "=performance"}));

        QStringList told;
        for (const QJsonValue& notice : closeAllAndReadHistory())
            if (QStringList{"Fan device gone", "Fan device back"}.contains(
                    noticeField(notice, "summary")))
                told << noticeField(notice, "summary");
        told.sort();
        QCOMPARE(told, (QStringList{"Fan device back", "Fan device back", "Fan device gone",
                                    "Fan device gone"}));
        QVERIFY(endsWithBalanced());
        QCOMPARE(attributes(laptop, {CLASS_PROFILE, hwmon + "hwmon6/fan1_boost",
                                     hwmon + "hwmon6/fan2_boost"}),
                 (QStringList{CLASS_PROFILE + "=balanced", hwmon + "hwmon6/fan1_boost=0",
                              hwmon + "hwmon6/fan2_boost=0"}));
    }

    // The profile goes away: the fail-safe's G mode is made by the boosts alone, and it is told.
    void aProfileThatGoesAway() {
        EmulatedLaptop laptop;
        QVERIFY(laptop.add(QStringList{CPU_FAN_FIRST, WITH_CUSTOM}));
        storeUserSettings();
        start(laptop, withFastFailsafe());
        QVERIFY(orvane.waitForStarted());
        QVERIFY(output.waitForLine("Set CPU fan speed to 40: ok", 15000));

        laptop.removeDevice("/sys/devices/virtual/platform-profile/platform-profile-0");
        QVERIFY(laptop.change(DRIVER_LAPTOP + "temp2_input", "93000"));
        QVERIFY(output.waitForLine("Fail-safe tripped at GPU=93 CPU=45", 20000));
        QVERIFY(output.lines().contains("Platform profile gone: the modes go through the fan "
                                        "boosts alone until it is back"));
        QVERIFY(output.lines().contains("Set mode G_Mode: ok"));
        QVERIFY(attributesBecome(
            laptop, {DRIVER_LAPTOP + "fan1_boost=255", DRIVER_LAPTOP + "fan2_boost=255"}));
        QVERIFY(endsWithBalanced());
        QCOMPARE(attributes(laptop, {DRIVER_LAPTOP + "fan1_boost", DRIVER_LAPTOP + "fan2_boost"}),
                 (QStringList{DRIVER_LAPTOP + "fan1_boost=0", DRIVER_LAPTOP + "fan2_boost=0"}));
    }

    // A platform profile without performance (the kernel's platform_profile ABI names the
    // choices; this firmware's set lacks the top one): the fail-safe's G mode, and one asked for
    // from the command line, take the most cooling offered, told once, and the program runs on.
    void gModeWithoutPerformance_data() {
        QTest::addColumn<QString>("choices");
        QTest::addColumn<bool>("fromCommandLine"); // else by the fail-safe, on a hot GPU
        QTest::addColumn<QString>("used");
        QTest::addColumn<QStringList>("inForce");
        const QStringList fullBoosts{DRIVER_LAPTOP + "fan1_boost=255",
                                     DRIVER_LAPTOP + "fan2_boost=255"};
        const QString custom = "the profile custom with every fan boost at its maximum";
        QTest::newRow("custom and boosts, on a trip")
            << "low-power balanced balanced-performance custom" << false << custom
            << QStringList{CLASS_PROFILE + "=custom"} + fullBoosts;
        QTest::newRow("custom and boosts, from the command line")
            << "low-power balanced balanced-performance custom" << true << custom
            << QStringList{CLASS_PROFILE + "=custom"} + fullBoosts;
        QTest::newRow("no custom, on a trip")
            << "low-power balanced balanced-performance" << false
            << "the profile balanced-performance with every fan boost at its maximum"
            << QStringList{CLASS_PROFILE + "=balanced-performance"} + fullBoosts;
    }
    void gModeWithoutPerformance() {
        QFETCH(QString, choices);
        QFETCH(bool, fromCommandLine);
        QFETCH(QString, used);
        QFETCH(QStringList, inForce);
        EmulatedLaptop laptop;
        QVERIFY(laptop.add(
            QStringList{CPU_FAN_FIRST, "P: /devices/virtual/platform-profile/platform-profile-0\n"
                                       "E: SUBSYSTEM=platform-profile\nA: name=laptop-firmware\n"
                                       "A: choices=" +
                                           choices + "\nA: profile=balanced\n"}));
        storeUserSettings();
        start(laptop, withFastFailsafe());
        QVERIFY(orvane.waitForStarted());
        QVERIFY(output.waitForLine("Set CPU fan speed to 40: ok", 15000));
        if (fromCommandLine) {
            // The boosts are written with the stored mode, before the control service is up.
            QVERIFY(QTest::qWaitFor(
                [] {
                    return QDBusConnection::sessionBus().interface()->isServiceRegistered(
                        QStringLiteral("app.orvane.Orvane"));
                },
                15000));
            QProcess client;
            client.start(qEnvironmentVariable("ORVANE_BINARY"), {"--mode", "g-mode"});
            QVERIFY(client.waitForFinished(15000));
            QCOMPARE(client.exitCode(), 0);
        } else {
            QVERIFY(laptop.change(DRIVER_LAPTOP + "temp2_input", "97000"));
            QVERIFY(output.waitForLine("Fail-safe tripped at GPU=97 CPU=45", 20000));
        }
        const QString line = "G mode as the most cooling: " + used +
                             " (no performance among the platform profile's choices " + choices +
                             ")";
        QVERIFY(output.waitForLine(line, 5000));
        QVERIFY(output.lines().contains("Set mode G_Mode: ok"));
        QVERIFY2(attributesBecome(laptop, inForce),
                 qPrintable(attributes(laptop, pathsOf(inForce)).join(' ')));
        // The history holds the suite's earlier notices too; the line is told once.
        QStringList told;
        QVERIFY(QTest::qWaitFor(
            [&] {
                told.clear();
                for (const QJsonValue& notice : closeAllAndReadHistory())
                    if (noticeField(notice, "summary") == "G mode as the most cooling")
                        told << noticeField(notice, "body");
                return told.contains("No performance profile: G mode is " + used);
            },
            10000));
        QVERIFY(endsWithBalanced());
        QCOMPARE(output.lines().count(line), 1);
        QCOMPARE(attributes(laptop, {CLASS_PROFILE, DRIVER_LAPTOP + "fan1_boost",
                                     DRIVER_LAPTOP + "fan2_boost"}),
                 (QStringList{CLASS_PROFILE + "=balanced", DRIVER_LAPTOP + "fan1_boost=0",
                              DRIVER_LAPTOP + "fan2_boost=0"}));
    }

    // Another program writes the profile or a boost, in place as the kernel changes an attribute:
    // it is told in one line and one notice; the fail-safe's G mode is written again at once, any
    // other mode is left as the other program made it; and the exit writes Balanced and no boost
    // whatever the program believed the firmware held.
    void changesFromOutside_data() {
        QTest::addColumn<bool>("custom");  // the stored Custom, else Balanced
        QTest::addColumn<bool>("tripped"); // on a hot GPU, before the change
        QTest::addColumn<QString>("attribute");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("told");
        QTest::addColumn<QString>("after");
        QTest::newRow("profile in Balanced")
            << false << false << CLASS_PROFILE << "low-power"
            << "profile low-power in Balanced (kept until a mode is chosen)"
            << "low-power";
        QTest::newRow("a boost in Custom")
            << true << false << DRIVER_LAPTOP + "fan1_boost"
            << "200"
            << "fan1_boost 200 in Custom (kept until a mode is chosen)"
            << "200";
        QTest::newRow("profile while the fail-safe holds G mode")
            << false << true << CLASS_PROFILE << "low-power"
            << "profile low-power in G mode (G mode set again for the fail-safe)"
            << "performance";
    }
    void changesFromOutside() {
        QFETCH(bool, custom);
        QFETCH(bool, tripped);
        QFETCH(QString, attribute);
        QFETCH(QString, text);
        QFETCH(QString, told);
        QFETCH(QString, after);
        EmulatedLaptop laptop;
        QVERIFY(laptop.add(QStringList{CPU_FAN_FIRST, WITH_CUSTOM}));
        if (custom)
            storeUserSettings();
        else
            QSettings(QSettings::NativeFormat, QSettings::UserScope, "orvane.app", "DOVO").clear();
        start(laptop, withFastFailsafe());
        QVERIFY(orvane.waitForStarted());
        QVERIFY(output.waitForLine(custom ? "Set CPU fan speed to 40: ok" : "Set mode Balanced: ok",
                                   15000));
        QVERIFY(programWindowShown(qEnvironmentVariable("DISPLAY")));
        if (tripped) {
            QVERIFY(laptop.change(DRIVER_LAPTOP + "temp2_input", "97000"));
            QVERIFY(output.waitForLine("Set mode G_Mode: ok", 20000));
        }
        const qsizetype modesSet = output.lines().filter("Set mode ").size();

        QVERIFY(laptop.change(attribute, text));
        QVERIFY(output.waitForLine("Firmware changed by another program: " + told, 5000));
        QVERIFY(attributesBecome(laptop, {attribute + "=" + after}));
        bool noticed = false;
        QVERIFY(QTest::qWaitFor(
            [&] {
                for (const QJsonValue& notice : closeAllAndReadHistory())
                    noticed = noticed || noticeField(notice, "summary") ==
                                             "Firmware changed by another program";
                return noticed;
            },
            10000));
        QVERIFY(endsWithBalanced());
        // Written again only for the fail-safe, once; then the exit's Balanced.
        QCOMPARE(output.lines().filter("Set mode ").size(), modesSet + (tripped ? 1 : 0) + 1);
        QCOMPARE(attributes(laptop, {CLASS_PROFILE, DRIVER_LAPTOP + "fan1_boost",
                                     DRIVER_LAPTOP + "fan2_boost"}),
                 (QStringList{CLASS_PROFILE + "=balanced", DRIVER_LAPTOP + "fan1_boost=0",
                              DRIVER_LAPTOP + "fan2_boost=0"}));
    }

    // A mode asked for from the command line while the fail-safe holds G mode, and the G mode
    // toggle, wait for the reset: the reply says so, the program tells it in one line, and the
    // firmware stays in G mode.
    void aModeAskedForDuringATripWaitsForTheReset() {
        EmulatedLaptop laptop;
        QVERIFY(laptop.add(QStringList{CPU_FAN_FIRST, WITH_CUSTOM}));
        QSettings(QSettings::NativeFormat, QSettings::UserScope, "orvane.app", "DOVO").clear();
        start(laptop, withFastFailsafe());
        QVERIFY(orvane.waitForStarted());
        QVERIFY(laptop.change(DRIVER_LAPTOP + "temp2_input", "97000"));
        QVERIFY(output.waitForLine("Set mode G_Mode: ok", 20000));
        const auto ask = [](const QStringList& arguments) {
            QProcess client;
            client.start(qEnvironmentVariable("ORVANE_BINARY"), arguments);
            return client.waitForFinished(15000) && client.exitCode() == 0
                       ? QString::fromUtf8(client.readAllStandardOutput())
                       : QStringLiteral("(failed)");
        };
        QCOMPARE(ask({"--mode", "custom"}),
                 "custom applies once the fail-safe resets: it holds G mode while the machine is "
                 "hot\n");
        QVERIFY(output.waitForLine("Requested: Custom once the fail-safe resets", 5000));
        // The toggle goes where the G key would: back to Balanced, at the reset.
        QCOMPARE(ask({"--toggle-g-mode"}),
                 "balanced applies once the fail-safe resets: it holds G mode while the machine "
                 "is hot\n");
        QVERIFY(output.waitForLine("Requested: Balanced once the fail-safe resets", 5000));
        QVERIFY(ask({"--status", "--json"}).contains("\"failsafe_holds_g_mode\":true"));
        QCOMPARE(laptop.read(CLASS_PROFILE), QString("performance"));
        QVERIFY(!output.lines().contains("Set mode Custom: ok"));
        QVERIFY(endsWithBalanced());
    }

    // Fans without fanN_boost, as older kernels' driver publishes them: Custom is refused, at
    // start for the stored mode and from the command line with the reason.
    void customWithoutBoostFilesIsRefused() {
        EmulatedLaptop laptop;
        QVERIFY(laptop.add(QStringList{NO_BOOST, WITH_CUSTOM}));
        storeUserSettings();
        start(laptop);
        QVERIFY(orvane.waitForStarted());
        const QString why = "Custom is not available: no fan of /sys/class/hwmon/hwmon3 can be "
                            "boosted (it has no fanN_boost file)";
        QVERIFY(output.waitForLine(why, 15000));
        QVERIFY(output.waitForLine("Stored mode Custom not applied: Balanced instead", 5000));
        QVERIFY(programWindowShown(qEnvironmentVariable("DISPLAY")));
        QProcess client;
        client.start(qEnvironmentVariable("ORVANE_BINARY"), {"--mode", "custom"});
        QVERIFY(client.waitForFinished(15000));
        QCOMPARE(client.exitCode(), 1);
        QCOMPARE(QString::fromUtf8(client.readAllStandardError()), "orvane: " + why + "\n");
        QCOMPARE(laptop.read(CLASS_PROFILE), QString("balanced"));
        QVERIFY(!output.lines().contains("Set mode Custom: ok"));
        QVERIFY(endsWithBalanced());
    }

    void nothingToControlEndsInTheStartBox() {
        EmulatedLaptop laptop;
        QVERIFY(laptop.add(NO_BOOST));
        start(laptop);
        QVERIFY(orvane.waitForStarted());
        const QString text = "no hwmon device with fan boost control and no platform profile found";
        QVERIFY(output.waitForLine(text, 15000));
        const QByteArray box = waitForWindow(orvane.processId(), "Oh-oh", true);
        QVERIFY(!box.isEmpty());
        QCOMPARE(output.lines(), (QStringList{"Starting", text}));
        QVERIFY(answerBox(box));
        QVERIFY(orvane.waitForFinished(15000));
        QCOMPARE(orvane.exitCode(), 1);
    }

    // Run as another user, who may write nothing, or only the profile (the udev rule not yet
    // applied to the boosts): the first ends in the box that names the group, the second runs
    // its modes through the profile and tells why Custom cannot boost.
    void withoutTheRightToWrite_data() {
        QTest::addColumn<bool>("profileWritable");
        QTest::newRow("nothing writable") << false;
        QTest::newRow("the profile writable, not the boosts") << true;
    }
    void withoutTheRightToWrite() {
        QFETCH(bool, profileWritable);
        if (::geteuid() != 0)
            QSKIP("needs root, to run the program as another user");
        // The program, its resources and that user's home where that user may enter.
        const SharedTemporaryDir shared;
        if (!shared.isValid())
            QSKIP(shared.error().constData());
        const QString program = shared.copyProgram(qEnvironmentVariable("ORVANE_BINARY"),
                                                   {"icons", "orvane.desktop", "orvane_task.xml"});
        QVERIFY(!program.isEmpty());
        EmulatedLaptop laptop;
        QVERIFY(laptop.add(QStringList{TWO_FANS, WITH_CUSTOM}));
        // The testbed's folders are the test's own; the other user may read, but not write.
        QVERIFY(QProcess::execute("chmod", {"-R", "a+rX", laptop.root()}) == 0);
        // The testbed lies in the temporary folder, where the toolkit of the test makes it.
        if (const QString closed = closedToOthers(laptop.root()); !closed.isEmpty())
            QSKIP(
                qPrintable("the testbed lies in " + closed + ", which other users may not enter"));
        if (profileWritable)
            QVERIFY(QProcess::execute("chmod", {"o+w", laptop.file(CLASS_PROFILE)}) == 0);
        // A home of the other user's own, with stored settings that must stay as they are.
        const QTemporaryDir home(shared.filePath("home-XXXXXX"));
        const QString config = home.filePath("config/orvane.app/DOVO.conf");
        {
            QSettings settings(config, QSettings::IniFormat);
            storeSettings(settings);
        }
        for (const QString& name : QStringList{"data", "cache", "state", "runtime"})
            QVERIFY(QDir().mkpath(home.filePath(name)));
        QVERIFY(QProcess::execute("chown", {"-R", "65534:65534", home.path()}) == 0);
        QVERIFY(::chmod(QFile::encodeName(home.filePath("runtime")).constData(), 0700) == 0);
        QFile stored(config);
        QVERIFY(stored.open(QIODevice::ReadOnly));
        const QByteArray storedBefore = stored.readAll();
        stored.close();

        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home.path());
        for (const QString& name : QStringList{"CONFIG", "DATA", "CACHE", "STATE"})
            env.insert("XDG_" + name + "_HOME", home.filePath(name.toLower()));
        env.insert("XDG_RUNTIME_DIR", home.filePath("runtime"));
        start(laptop, env, AS_ANOTHER_USER, program);
        QVERIFY(orvane.waitForStarted());

        const QString advice = "No right to write " + CLASS_PROFILE +
                               ": join the group orvane (sudo adduser $USER orvane) and log in "
                               "again; without that group, install the udev rule and tmpfiles "
                               "entry that come with Orvane (man orvane, FILES)";
        if (profileWritable) {
            const QString refused = "Fan boosts not writable: Balanced and G mode go through the "
                                    "platform profile alone; Custom cannot boost the fans";
            QVERIFY(output.waitForLine("Set mode Balanced: ok", 15000));
            QVERIFY(output.waitForLine(refused, 5000));
            QVERIFY(programWindowShown(qEnvironmentVariable("DISPLAY")));
            QVERIFY(endsWithBalanced());
            QCOMPARE(output.lines().count(refused), 1);
            QCOMPARE(laptop.read(CLASS_PROFILE), QString("balanced"));
            return;
        }
        QVERIFY(output.waitForLine("Set mode Balanced: fail", 15000));
        const QByteArray box = waitForWindow(orvane.processId(), "Oh-oh", true);
        QVERIFY(!box.isEmpty());
        const QStringList printed = output.lines();
        QCOMPARE(printed.count(advice), 1);
        QVERIFY(answerBox(box));
        QVERIFY(orvane.waitForFinished(15000));
        QCOMPARE(orvane.exitCode(), 1);

        QCOMPARE(laptop.read(CLASS_PROFILE), QString("performance"));
        QVERIFY(stored.open(QIODevice::ReadOnly));
        QCOMPARE(stored.readAll(), storedBefore);
    }
};

QTEST_GUILESS_MAIN(TestLaptopSysfs)
#include "tst_laptop_sysfs.moc"
