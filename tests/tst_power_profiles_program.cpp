// SPDX-License-Identifier: GPL-3.0-or-later
// The real program on an emulated laptop (umockdev) with the real power-profiles-daemon in front
// of its platform profile, on a system bus of the test's own: G mode lands in the kernel as
// performance through the daemon, so the desktop's power menu agrees, and the exit leaves balanced
// the same way.
#include "emulated_laptop.h"
#include "private_system_bus.h"
#include "program_window.h"

#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString DAEMON = QStringLiteral("net.hadess.PowerProfiles");
const QString DAEMON_PATH = QStringLiteral("/net/hadess/PowerProfiles");
const QString POLKIT = QStringLiteral("org.freedesktop.PolicyKit1");
const QString PROFILE = QStringLiteral("/sys/firmware/acpi/platform_profile");

} // namespace

class TestPowerProfilesProgram : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QProcess orvane;
    QString output;

    bool waitForLine(const QString& line) {
        return QTest::qWaitFor(
            [&] {
                output += QString::fromUtf8(orvane.readAllStandardOutput());
                return output.split('\n').contains(line);
            },
            15000);
    }
    static QString activeProfile(PrivateSystemBus& system) {
        QDBusMessage get = QDBusMessage::createMethodCall(DAEMON, DAEMON_PATH,
                                                          "org.freedesktop.DBus.Properties", "Get");
        get << DAEMON << QStringLiteral("ActiveProfile");
        const QDBusReply<QDBusVariant> reply = system.bus().call(get);
        return reply.isValid() ? reply.value().variant().toString() : reply.error().message();
    }

    static int switchesAsked(const QString& polkitLog) {
        QFile file(polkitLog);
        if (!file.open(QIODevice::ReadOnly))
            return 0;
        return int(QString::fromUtf8(file.readAll())
                       .split('\n')
                       .filter("CheckAuthorization")
                       .filter("net.hadess.PowerProfiles.switch-profile")
                       .size());
    }

private slots:
    void initTestCase() {
        QVERIFY2(QFile::exists(qEnvironmentVariable("ORVANE_BINARY")), "ORVANE_BINARY not built");
        QVERIFY(dir.isValid());
    }

    void gModeAndExitGoThroughTheDaemon() {
        EmulatedLaptop laptop;
        QVERIFY(laptop.add("laptop-two-fans.umockdev"));
        QVERIFY(laptop.addLegacyProfile("low-power balanced performance custom", "balanced"));
        PrivateSystemBus system(dir.path());
        QVERIFY2(system.connected(), "the private system bus did not start");
        // Its log shows each switch the daemon was asked for: the daemon asks polkit first.
        const QString polkitLog = dir.filePath("polkit.log");
        QVERIFY(system.startService(
            POLKIT, "/usr/bin/python3",
            {"-m", "dbusmock", "--system", "--template", "polkitd", "-l", polkitLog}));
        QDBusMessage allow =
            QDBusMessage::createMethodCall(POLKIT, "/org/freedesktop/PolicyKit1/Authority",
                                           "org.freedesktop.DBus.Mock", "SetAllowed");
        allow << QStringList{"net.hadess.PowerProfiles.switch-profile"};
        QVERIFY(system.bus().call(allow).type() == QDBusMessage::ReplyMessage);
        QVERIFY(system.startService(DAEMON, "/usr/libexec/power-profiles-daemon", {},
                                    laptop.programEnvironment({})));
        {
            QSettings settings(QSettings::NativeFormat, QSettings::UserScope, "orvane.app", "DOVO");
            settings.clear();
            settings.setValue("app/mode", "G_Mode");
        }

        auto env = laptop.programEnvironment(QProcessEnvironment::systemEnvironment());
        env.remove("ORVANE_FIRMWARE");
        env.insert("DBUS_SYSTEM_BUS_ADDRESS", system.address());
        orvane.setProcessEnvironment(env);
        orvane.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        orvane.setWorkingDirectory(dir.path());
        orvane.start(qEnvironmentVariable("ORVANE_BINARY"), {});
        QVERIFY(orvane.waitForStarted());
        QVERIFY2(waitForLine("Set mode G_Mode: ok"), qPrintable(output));
        QVERIFY(programWindowShown(qEnvironmentVariable("DISPLAY")));
        QCOMPARE(laptop.read(PROFILE), "performance");
        QCOMPARE(activeProfile(system), "performance");
        const int switchesToGMode = switchesAsked(polkitLog);
        QVERIFY(switchesToGMode > 0);

        orvane.terminate();
        QVERIFY(orvane.waitForFinished(15000));
        QCOMPARE(orvane.exitCode(), 0);
        QCOMPARE(laptop.read(PROFILE), "balanced");
        QCOMPARE(activeProfile(system), "balanced");
        QVERIFY(switchesAsked(polkitLog) > switchesToGMode);
    }

    void cleanup() {
        if (orvane.state() != QProcess::NotRunning) {
            orvane.kill();
            orvane.waitForFinished();
        }
    }
};

QTEST_GUILESS_MAIN(TestPowerProfilesProgram)
#include "tst_power_profiles_program.moc"
