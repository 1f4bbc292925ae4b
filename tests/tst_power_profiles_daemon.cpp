// SPDX-License-Identifier: GPL-3.0-or-later
// The platform profile through the real power-profiles-daemon, on a system bus of the test's own,
// over a laptop's platform profile that umockdev emulates: its preload shows the daemon the
// testbed in place of the machine's sysfs (so it meets no other device of the machine), and polkit
// is python3-dbusmock's stand-in. The kernel's profile reads the same testbed as a plain tree.
#include "PlatformError.h"
#include "linux/PlatformProfile.h"
#include "power_profiles_daemon.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace {

const QString NEWER = QStringLiteral("org.freedesktop.UPower.PowerProfiles");
const QString NEWER_PATH = QStringLiteral("/org/freedesktop/UPower/PowerProfiles");
const QString ALL_CHOICES =
    QStringLiteral("low-power balanced balanced-performance performance custom");

QStringList qt(const std::vector<std::string>& names) {
    QStringList list;
    for (const std::string& name : names)
        list << QString::fromStdString(name);
    return list;
}

} // namespace

class TestPowerProfilesDaemon : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<PrivateSystemBus> system;
    std::unique_ptr<EmulatedLaptop> laptop;
    std::shared_ptr<PlatformProfile> kernel;

    QString inKernel() const {
        return laptop->read("/sys/firmware/acpi/platform_profile").value_or(QString());
    }

    // The laptop's platform profile offering CHOICES, in balanced.
    bool addProfile(const QString& choices) {
        if (!laptop->addLegacyProfile(choices, "balanced"))
            return false;
        kernel = kernelPlatformProfile(laptop->root().toStdString() + "/sys");
        return kernel != nullptr;
    }
    // The daemon over the laptop, polkit granting its switch or not.
    bool startDaemon(bool grantSwitch) {
        return power_profiles::startDaemon(*system, *laptop, grantSwitch,
                                           dir->filePath("polkit.log"));
    }
    QString activeProfile() { return power_profiles::activeProfile(*system); }

    std::unique_ptr<PlatformProfile> throughDaemon() { return throughPowerProfilesDaemon(kernel); }

private slots:
    void initTestCase() {
        QVERIFY2(QFile::exists(ORVANE_POWER_PROFILES_DAEMON),
                 "no power-profiles-daemon at " ORVANE_POWER_PROFILES_DAEMON
                 ": bash scripts/deps.sh unpacks it there");
    }
    void init() {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        system = std::make_unique<PrivateSystemBus>(dir->path());
        QVERIFY2(system->connected(), "the private system bus did not start");
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", system->address().toUtf8());
        laptop = std::make_unique<EmulatedLaptop>();
    }
    void cleanup() {
        kernel.reset();
        system.reset();
        laptop.reset();
        dir.reset();
    }

    // Names the daemon offers go through it, so its ActiveProfile agrees; the others go to the
    // kernel directly. A kernel-only choice that the daemon misreads as the profile it believes
    // in force still gives way to that profile.
    void selectLandsInTheKernel_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("daemonAfter"); // empty: whatever the daemon makes of it
        QTest::newRow("performance") << "balanced"
                                     << "performance"
                                     << "performance";
        QTest::newRow("balanced") << "performance"
                                  << "balanced"
                                  << "balanced";
        QTest::newRow("custom") << "performance"
                                << "custom"
                                << "";
        QTest::newRow("performance after custom") << "custom"
                                                  << "performance"
                                                  << "performance";
        QTest::newRow("balanced after balanced-performance") << "balanced-performance"
                                                             << "balanced"
                                                             << "balanced";
    }
    void selectLandsInTheKernel() {
        QFETCH(QString, before);
        QFETCH(QString, name);
        QFETCH(QString, daemonAfter);
        QVERIFY(addProfile(ALL_CHOICES));
        QVERIFY(startDaemon(true));
        auto profile = throughDaemon();
        QVERIFY2(profile, "the daemon was not found");
        profile->select(before.toStdString());
        QCOMPARE(inKernel(), before);

        profile->select(name.toStdString());
        QCOMPARE(inKernel(), name);
        QCOMPARE(QString::fromStdString(profile->current()), name);
        if (!daemonAfter.isEmpty())
            QCOMPARE(activeProfile(), daemonAfter);
    }

    void choicesAreTheDaemonsThenTheKernelsOwn() {
        QVERIFY(addProfile(ALL_CHOICES));
        QVERIFY(startDaemon(true));
        auto profile = throughDaemon();
        QVERIFY(profile);
        QCOMPARE(qt(profile->choices()),
                 QStringList({"power-saver", "balanced", "performance", "low-power",
                              "balanced-performance", "custom"}));
    }

    // The daemon's polkit refuses: its message and what to do; nothing changes. The kernel's own
    // choices do not ask the daemon.
    void denialSaysWhatToDo() {
        QVERIFY(addProfile(ALL_CHOICES));
        QVERIFY(startDaemon(false));
        auto profile = throughDaemon();
        QVERIFY(profile);
        try {
            profile->select("performance");
            QFAIL("the refused switch did not throw");
        } catch (const RemediablePlatformError& e) {
            const QString text = QString::fromUtf8(e.what());
            QVERIFY2(text.contains("Not Authorized"), qPrintable(text));
            QVERIFY2(text.contains("allow the polkit action " + power_profiles::SWITCH_ACTION),
                     qPrintable(text));
            QVERIFY2(!text.contains('\n'), qPrintable(text));
        }
        QCOMPARE(inKernel(), "balanced");
        QCOMPARE(activeProfile(), "balanced");
        profile->select("custom");
        QCOMPARE(inKernel(), "custom");
    }

    // A daemon stuck on polkit: the switch fails after a while instead of freezing the program.
    void stuckDaemonFails() {
        QVERIFY(addProfile(ALL_CHOICES));
        QVERIFY(startDaemon(true));
        auto profile = throughDaemon();
        QVERIFY(profile);
        QVERIFY(power_profiles::callPolkit(*system, "SimulateHang", {true}));
        try {
            profile->select("performance");
            QFAIL("the unanswered switch did not throw");
        } catch (const PlatformError& e) {
            QVERIFY2(QString::fromUtf8(e.what()).contains("could not switch to performance"),
                     e.what());
        }
        QVERIFY(power_profiles::callPolkit(*system, "ReleaseHangingCalls", {}));
    }

    // Newer releases own a newer name beside the old one, with their backends named apart: the
    // newer name is asked first. Its stand-in leaves the kernel alone, so the kernel is written
    // directly as well.
    void newerNameFirst() {
        QVERIFY(addProfile(ALL_CHOICES));
        QVERIFY(startDaemon(true));
        QVERIFY(system->startService(NEWER, "/usr/bin/python3",
                                     {"-m", "dbusmock", "--system", NEWER, NEWER_PATH, NEWER}));
        const QString properties =
            "{'ActiveProfile': <'balanced'>, 'Profiles': <["
            "{'Profile': <'balanced'>, 'Driver': <'multiple'>, 'PlatformDriver': "
            "<'platform_profile'>, 'CpuDriver': <'amd_pstate'>}, "
            "{'Profile': <'performance'>, 'Driver': <'multiple'>, 'PlatformDriver': "
            "<'platform_profile'>, 'CpuDriver': <'amd_pstate'>}]>}";
        QCOMPARE(QProcess::execute("gdbus",
                                   {"call", "--system", "--dest", NEWER, "--object-path",
                                    NEWER_PATH, "--method",
                                    "org.freedesktop.DBus.Mock.AddProperties", NEWER, properties}),
                 0);
        auto profile = throughDaemon();
        QVERIFY(profile);
        QCOMPARE(qt(profile->choices()), QStringList({"balanced", "performance", "low-power",
                                                      "balanced-performance", "custom"}));
        profile->select("performance");
        QCOMPARE(power_profiles::activeProfile(*system, NEWER, NEWER_PATH), "performance");
        QCOMPARE(inKernel(), "performance");
    }

    // Each case where the program writes the kernel itself.
    void withoutAUsefulDaemonThereIsNone_data() {
        QTest::addColumn<QString>("situation");
        QTest::newRow("no system bus") << "no bus";
        QTest::newRow("no daemon on the bus") << "no daemon";
        QTest::newRow("no platform profile") << "no kernel profile";
        // Without a low-power choice the daemon leaves the platform profile alone.
        QTest::newRow("daemon without the platform profile") << "no low-power";
    }
    void withoutAUsefulDaemonThereIsNone() {
        QFETCH(QString, situation);
        QVERIFY(
            addProfile(situation == "no low-power" ? "balanced performance custom" : ALL_CHOICES));
        if (situation == "no bus")
            qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + dir->filePath("no-bus").toUtf8());
        if (situation != "no bus" && situation != "no daemon")
            QVERIFY(startDaemon(true));
        if (situation == "no kernel profile")
            kernel.reset();
        QVERIFY(!throughDaemon());
    }
};

QTEST_GUILESS_MAIN(TestPowerProfilesDaemon)
#include "tst_power_profiles_daemon.moc"
