// SPDX-License-Identifier: GPL-3.0-or-later
// The real program on an emulated laptop: umockdev stands in for /sys with the fixtures' devices,
// and no ORVANE_FIRMWARE is set, so the program finds the firmware as on a real machine. Checked
// through its output, its windows and the emulated attribute files.
#include "emulated_laptop.h"
#include "notice_daemon.h"
#include "program_output.h"
#include "program_window.h"

#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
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
// both in seconds. The delays themselves are the window's suites' (tst_window_failsafe);
// modesBoostsAndFailsafeOnTheLaptop keeps the real ones end to end, as a CTest entry of its own.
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
               const QStringList& wrapper = {}) {
        output.clear();
        auto env = laptop.programEnvironment(environment);
        env.remove("ORVANE_FIRMWARE");
        env.remove("ORVANE_FIRMWARE_LOG");
        orvane.setProcessEnvironment(env);
        orvane.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const QString binary = qEnvironmentVariable("ORVANE_BINARY");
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

        start(laptop);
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
        QTest::newRow("no boost") << QStringList{NO_BOOST, WITH_CUSTOM} << QString()
                                  << QStringList{"Set GPU fan speed to 70: fail",
                                                 "Set CPU fan speed to 40: fail"}
                                  << QStringList{CLASS_PROFILE + "=custom"}
                                  << QStringList{CLASS_PROFILE + "=balanced"};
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
        // The history holds the suite's earlier notices too.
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
    // fail-safe to trip. The program finds it again, writes the mode and boosts again, and ends
    // by its exit path, with no fatal box.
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
            if (noticeField(notice, "summary").startsWith("Fan device"))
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
        start(laptop);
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

    void withoutTheRightToWrite() {
        if (::geteuid() != 0)
            QSKIP("needs root, to run the program as another user");
        EmulatedLaptop laptop;
        QVERIFY(laptop.add(QStringList{TWO_FANS, WITH_CUSTOM}));
        // The testbed's folders are the test's own; the other user may read, but not write.
        QVERIFY(QProcess::execute("chmod", {"-R", "a+rX", laptop.root()}) == 0);
        // A home of the other user's own, with stored settings that must stay as they are.
        QTemporaryDir home;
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
        start(laptop, env, {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
        QVERIFY(orvane.waitForStarted());

        const QString advice = "No right to write " + CLASS_PROFILE +
                               ": join the group orvane (sudo adduser $USER orvane) and log in "
                               "again; without that group, install the udev rule and tmpfiles "
                               "entry that come with Orvane (man orvane, FILES)";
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
