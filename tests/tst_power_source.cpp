// SPDX-License-Identifier: GPL-3.0-or-later
// The real program's modes that follow the power source, told by UPower: here a stand-in
// (python3-dbusmock's upower template, UPower's D-Bus API: OnBattery on /org/freedesktop/UPower,
// changes announced with org.freedesktop.DBus.Properties.PropertiesChanged) on a system bus of
// the test's own, with OnBattery changing while the program runs.
#include "private_system_bus.h"
#include "program_output.h"
#include "program_window.h"
#include "simulated_program.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString UPOWER = QStringLiteral("org.freedesktop.UPower");
const QString UPOWER_PATH = QStringLiteral("/org/freedesktop/UPower");
const QString PROPERTIES = QStringLiteral("org.freedesktop.DBus.Properties");

// Sets OnBattery in the stand-in, which announces it from UPower's name.
bool setOnBattery(PrivateSystemBus& system, bool onBattery) {
    QDBusMessage call = QDBusMessage::createMethodCall(UPOWER, UPOWER_PATH, PROPERTIES, "Set");
    call << UPOWER << QStringLiteral("OnBattery") << QVariant::fromValue(QDBusVariant(onBattery));
    return system.bus().call(call).type() == QDBusMessage::ReplyMessage;
}

QStringList modeControls(const QString& log) {
    QStringList controls;
    // Operation 1 is a mode: 0xA001 Balanced (with the laptop's patch), 0xAB01 G mode.
    for (const QString& line : firmwareLogLines(log))
        if (line.startsWith("Thermal_Control ") && line.section(' ', 1, 1).endsWith("01"))
            controls << line.section(' ', 1, 1);
    return controls;
}

} // namespace

class TestPowerSource : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QProcess orvane;
    ProgramOutput output{orvane};

    void start(const QString& systemBus, const QString& battery, const QString& charger,
               const QString& log) {
        {
            QSettings settings(QSettings::NativeFormat, QSettings::UserScope, "orvane.app", "DOVO");
            settings.clear();
            if (!battery.isEmpty())
                settings.setValue("app/power/battery_mode", battery);
            if (!charger.isEmpty())
                settings.setValue("app/power/charger_mode", charger);
        }
        startOnSimulatedFirmware(orvane, "sim", log, systemBus);
    }

private slots:
    void initTestCase() {
        QVERIFY2(QFile::exists(qEnvironmentVariable("ORVANE_BINARY")), "ORVANE_BINARY not built");
        QVERIFY(dir.isValid());
    }

    // Unplugged, the battery's mode; plugged in, the charger's; each switch one line. A signal
    // from another connection than UPower's changes nothing.
    void followsUPower() {
        PrivateSystemBus system(dir.path());
        QVERIFY2(system.connected(), "the private system bus did not start");
        QVERIFY2(system.startService(UPOWER, "/usr/bin/python3",
                                     {"-m", "dbusmock", "--system", "--template", "upower",
                                      "--parameters", R"({"OnBattery": false})"}),
                 "the UPower stand-in did not start");
        const QString log = dir.filePath("firmware.log");
        start(system.address(), "Balanced", "G_Mode", log);
        QVERIFY(orvane.waitForStarted());
        QVERIFY(output.waitForLine("On charger: G_Mode"));
        QVERIFY(output.waitForLine("Set mode G_Mode: ok"));

        QVERIFY(setOnBattery(system, true));
        QVERIFY(output.waitForLine("On battery: Balanced"));
        QVERIFY(output.waitForLine("Set mode Balanced: ok", 15000, 2));

        QDBusMessage fake =
            QDBusMessage::createSignal(UPOWER_PATH, PROPERTIES, "PropertiesChanged");
        fake << UPOWER << QVariantMap{{"OnBattery", false}} << QStringList{};
        QVERIFY(system.bus().send(fake));
        QVERIFY(setOnBattery(system, true)); // no change: nothing to do
        QVERIFY(setOnBattery(system, false));
        QVERIFY(output.waitForLine("On charger: G_Mode", 15000, 2));
        QVERIFY(output.waitForLine("Set mode G_Mode: ok", 15000, 2));
        QCOMPARE(output.countStartingWith("On "), 3);
        // Balanced at start, after the probe of its patch (the same word on this laptop).
        QCOMPARE(modeControls(log), (QStringList{"0x0000A001", "0x0000A001", "0x0000AB01",
                                                 "0x0000A001", "0x0000AB01"}));
    }

    // UPower restarted with the other source (as after a resume on the other power) is read
    // again from its new owner; one that appears only after the program is watched from then.
    void followsUPowerThatComesLater_data() {
        QTest::addColumn<bool>("thereAtStart");
        QTest::newRow("restarted on battery") << true;
        QTest::newRow("started after the program, on battery") << false;
    }
    void followsUPowerThatComesLater() {
        QFETCH(bool, thereAtStart);
        PrivateSystemBus system(dir.path());
        QVERIFY2(system.connected(), "the private system bus did not start");
        const auto startUPower = [&](bool onBattery) {
            return system.startService(
                UPOWER, "/usr/bin/python3",
                {"-m", "dbusmock", "--system", "--template", "upower", "--parameters",
                 QStringLiteral(R"({"OnBattery": %1})").arg(onBattery ? "true" : "false")});
        };
        if (thereAtStart)
            QVERIFY2(startUPower(false), "the UPower stand-in did not start");
        start(system.address(), "Balanced", "G_Mode", dir.filePath("firmware-later.log"));
        QVERIFY(orvane.waitForStarted());
        if (thereAtStart) {
            QVERIFY(output.waitForLine("On charger: G_Mode"));
            QVERIFY(system.stopNewestService(UPOWER));
        } else {
            QVERIFY(
                output.waitForLine("Power source is not watched: UPower is not on the system bus"));
        }
        QVERIFY2(startUPower(true), "the UPower stand-in did not start again");
        QVERIFY(output.waitForLine("On battery: Balanced"));
        QCOMPARE(output.countStartingWith("Power source is not watched"), thereAtStart ? 0 : 1);
    }

    // Only a program with a mode that follows the source looks for UPower, and says once when
    // it is not there.
    void withoutUPower_data() {
        QTest::addColumn<QString>("battery");
        QTest::addColumn<int>("lines");
        QTest::newRow("a battery mode") << "Balanced" << 1;
        QTest::newRow("none") << "" << 0;
    }
    void withoutUPower() {
        QFETCH(QString, battery);
        QFETCH(int, lines);
        PrivateSystemBus system(dir.path());
        QVERIFY2(system.connected(), "the private system bus did not start");
        start(system.address(), battery, "", dir.filePath("firmware-no-upower.log"));
        QVERIFY(orvane.waitForStarted());
        QVERIFY(programWindowShown(qEnvironmentVariable("DISPLAY")));
        const QString line = "Power source is not watched: UPower is not on the system bus";
        if (lines > 0)
            QVERIFY(output.waitForLine(line));
        // The control service starts at the same turn of the event loop: once it answers, the
        // watch has been looked for.
        QVERIFY(QTest::qWaitFor(
            [] {
                return QDBusConnection::sessionBus().interface()->isServiceRegistered(
                    "app.orvane.Orvane");
            },
            15000));
        QCOMPARE(output.countStartingWith("Power source is not watched"), lines);
    }

    void cleanup() {
        if (orvane.state() != QProcess::NotRunning) {
            orvane.kill();
            orvane.waitForFinished();
        }
        output.clear();
    }
};

QTEST_GUILESS_MAIN(TestPowerSource)
#include "tst_power_source.moc"
