// SPDX-License-Identifier: GPL-3.0-or-later
// The real program on an emulated laptop (umockdev) with the real power-profiles-daemon in front
// of its platform profile, on a system bus of the test's own: G mode lands in the kernel as
// performance through the daemon, so the desktop's power menu agrees, and the exit leaves balanced
// the same way.
#include "power_profiles_daemon.h"
#include "program_output.h"
#include "program_window.h"

#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

class TestPowerProfilesProgram : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QProcess orvane;
    ProgramOutput output{orvane};

    std::unique_ptr<EmulatedLaptop> laptop;
    std::unique_ptr<PrivateSystemBus> system;
    QString polkitLog;

    // The laptop with two boosted fans and a platform profile in balanced, the daemon in front of
    // it (polkit granting its switch or not), and the program in the stored G mode.
    bool startProgram(bool grantSwitch) {
        laptop = std::make_unique<EmulatedLaptop>();
        system = std::make_unique<PrivateSystemBus>(dir.path());
        polkitLog = dir.filePath(grantSwitch ? "polkit-granting.log" : "polkit-refusing.log");
        if (!laptop->add("laptop-two-fans.umockdev") ||
            !laptop->addLegacyProfile("low-power balanced performance custom", "balanced") ||
            !system->connected() ||
            !power_profiles::startDaemon(*system, *laptop, grantSwitch, polkitLog))
            return false;
        {
            QSettings settings(QSettings::NativeFormat, QSettings::UserScope, "orvane.app", "DOVO");
            settings.clear();
            settings.setValue("app/mode", "G_Mode");
        }
        auto env = laptop->programEnvironment(QProcessEnvironment::systemEnvironment());
        env.remove("ORVANE_FIRMWARE");
        env.insert("DBUS_SYSTEM_BUS_ADDRESS", system->address());
        orvane.setProcessEnvironment(env);
        orvane.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        orvane.setWorkingDirectory(dir.path());
        orvane.start(qEnvironmentVariable("ORVANE_BINARY"), {});
        return orvane.waitForStarted();
    }

private slots:
    void initTestCase() {
        QVERIFY2(QFile::exists(qEnvironmentVariable("ORVANE_BINARY")), "ORVANE_BINARY not built");
        QVERIFY(dir.isValid());
    }

    void gModeAndExitGoThroughTheDaemon() {
        QVERIFY(startProgram(true));
        QVERIFY2(output.waitForLine("Set mode G_Mode: ok"), qPrintable(output.text()));
        QVERIFY(programWindowShown(qEnvironmentVariable("DISPLAY")));
        QCOMPARE(laptop->read(LEGACY_PROFILE), "performance");
        QCOMPARE(power_profiles::activeProfile(*system), "performance");
        const int switchesToGMode = power_profiles::switchesAsked(polkitLog);
        QVERIFY(switchesToGMode > 0);

        orvane.terminate();
        QVERIFY(orvane.waitForFinished(15000));
        QCOMPARE(orvane.exitCode(), 0);
        QCOMPARE(laptop->read(LEGACY_PROFILE), "balanced");
        QCOMPARE(power_profiles::activeProfile(*system), "balanced");
        QVERIFY(power_profiles::switchesAsked(polkitLog) > switchesToGMode);
        // The daemon writes the kernel's file for the program: that is no other program's change.
        QVERIFY(!output.text().contains("Firmware changed by another program"));
    }

    // Polkit refuses the daemon's switch: the program's first mode fails, one line says what to
    // do, and the box ends the program.
    void refusedSwitchSaysWhatToDo() {
        QVERIFY(startProgram(false));
        QVERIFY2(output.waitForLine("Set mode Balanced: fail"), qPrintable(output.text()));
        const QStringList advice =
            output.lines().filter("power-profiles-daemon refused to switch to balanced");
        QCOMPARE(advice.size(), 1);
        QVERIFY2(
            advice.first().contains("allow the polkit action " + power_profiles::SWITCH_ACTION),
            qPrintable(advice.first()));
        const QByteArray box = waitForWindow(orvane.processId(), "Oh-oh", true);
        QVERIFY2(!box.isEmpty(), "no box ends the program");
        QVERIFY(answerBox(box));
        QVERIFY(orvane.waitForFinished(15000));
        QCOMPARE(orvane.exitCode(), 1);
        QCOMPARE(laptop->read(LEGACY_PROFILE), "balanced");
    }

    void cleanup() {
        if (orvane.state() != QProcess::NotRunning) {
            orvane.kill();
            orvane.waitForFinished();
        }
        output.clear();
        system.reset();
        laptop.reset();
    }
};

QTEST_GUILESS_MAIN(TestPowerProfilesProgram)
#include "tst_power_profiles_program.moc"
