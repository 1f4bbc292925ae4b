// SPDX-License-Identifier: GPL-3.0-or-later
// The real program told of the system's resume from sleep by logind, here a stand-in
// (python3-dbusmock's logind template) on a system bus of the test's own: it applies the shown
// mode once more. Without logind or without a system bus it says so once and runs as before.
#include "private_system_bus.h"
#include "program_output.h"
#include "program_window.h"
#include "simulated_program.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString LOGIND = QStringLiteral("org.freedesktop.login1");
const QString LOGIND_PATH = QStringLiteral("/org/freedesktop/login1");
const QString LOGIND_MANAGER = QStringLiteral("org.freedesktop.login1.Manager");

// logind's PrepareForSleep, sent by the stand-in itself (so from logind's name).
bool emitPrepareForSleep(PrivateSystemBus& system, bool sleeping) {
    QDBusMessage call = QDBusMessage::createMethodCall(LOGIND, LOGIND_PATH,
                                                       "org.freedesktop.DBus.Mock", "EmitSignal");
    call << LOGIND_MANAGER << QStringLiteral("PrepareForSleep") << QStringLiteral("b")
         << QVariantList{QVariant::fromValue(QDBusVariant(sleeping))};
    return system.bus().call(call).type() == QDBusMessage::ReplyMessage;
}

// The simulated firmware's calls of one method so far.
QStringList firmwareCalls(const QString& log, const QString& method) {
    return firmwareLogLines(log).filter(QRegularExpression('^' + method + ' '));
}
QStringList firmwareControls(const QString& log) {
    return firmwareCalls(log, "Thermal_Control");
}

} // namespace

class TestSystemResume : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QProcess orvane;
    ProgramOutput output{orvane};

    // Starts the program on the simulated laptop in the stored mode, its firmware log in log.
    void start(const QString& systemBus, const QString& mode, const QString& log) {
        {
            QSettings settings(QSettings::NativeFormat, QSettings::UserScope, "orvane.app", "DOVO");
            settings.clear();
            settings.setValue("app/mode", mode);
            settings.setValue("app/fan/cpu/speed", 40);
            settings.setValue("app/fan/gpu/speed", 70);
        }
        orvane.setWorkingDirectory(dir.path());
        startOnSimulatedFirmware(orvane, "sim", log, systemBus);
    }

private slots:
    void initTestCase() {
        QVERIFY2(QFile::exists(qEnvironmentVariable("ORVANE_BINARY")), "ORVANE_BINARY not built");
        QVERIFY(dir.isValid());
    }

    // The simulated laptop: G mode is code 171, Custom 0; a boost word is
    // speed << 16 | fan << 8 | 2 (fan 50 the GPU's, 49 the CPU's).
    void resumeAppliesTheShownModeAgain_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QStringList>("applied");
        QTest::newRow("G mode") << "G_Mode" << QStringList{"Thermal_Control 0x0000AB01 -> 0"};
        QTest::newRow("Custom with both boosts")
            << "Custom"
            << QStringList{"Thermal_Control 0x00000001 -> 0", "Thermal_Control 0x00463202 -> 0",
                           "Thermal_Control 0x00283102 -> 0"};
    }
    void resumeAppliesTheShownModeAgain() {
        QFETCH(QString, mode);
        QFETCH(QStringList, applied);
        PrivateSystemBus system(dir.path());
        QVERIFY2(system.connected(), "the private system bus did not start");
        QVERIFY2(system.startMock("logind", LOGIND), "the logind stand-in did not start");
        const QString log = dir.filePath("firmware-" + mode + ".log");
        start(system.address(), mode, log);
        QVERIFY(orvane.waitForStarted());
        QVERIFY(output.waitForLinesStartingWith("Set mode " + mode + ": ok", 1));
        // In Custom the stored boosts are written with the mode, once.
        const int startBoosts = mode == "Custom" ? 1 : 0;
        QVERIFY(output.waitForLinesStartingWith("Set CPU fan speed to 40: ok", startBoosts));
        QVERIFY(programWindowShown(qEnvironmentVariable("DISPLAY")));
        const qsizetype before = firmwareControls(log).size();

        // Going to sleep changes nothing: two ticks later (four readings each), no word of a
        // resume and no firmware control.
        const qsizetype readings = firmwareCalls(log, "Thermal_Information").size();
        QVERIFY(emitPrepareForSleep(system, true));
        QVERIFY(QTest::qWaitFor(
            [&] { return firmwareCalls(log, "Thermal_Information").size() >= readings + 8; },
            15000));
        QCOMPARE(output.countStartingWith("Resumed: "), 0);
        QCOMPARE(firmwareControls(log).size(), before);
        // Nor does a resume announced by another connection than logind's, which reaches the
        // program before the stand-in's resume does.
        QVERIFY(system.bus().send(
            QDBusMessage::createSignal(LOGIND_PATH, LOGIND_MANAGER, "PrepareForSleep") << false));
        QVERIFY(emitPrepareForSleep(system, false));
        QVERIFY(output.waitForLinesStartingWith("Resumed: applying " + mode, 1));
        QVERIFY(output.waitForLinesStartingWith("Set mode " + mode + ": ok", 2));
        if (mode == "Custom")
            QVERIFY(
                output.waitForLinesStartingWith("Set CPU fan speed to 40: ok", startBoosts + 1));
        QCOMPARE(output.countStartingWith("Resumed: "), 1);
        QCOMPARE(output.countStartingWith("Resume from sleep is not watched"), 0);
        QCOMPARE(firmwareControls(log).mid(before), applied);
    }

    void withoutLogindNothingIsWatched_data() {
        QTest::addColumn<bool>("bus");
        QTest::addColumn<QString>("line");
        QTest::newRow("no logind on the system bus")
            << true << "Resume from sleep is not watched: logind is not on the system bus";
        QTest::newRow("no system bus")
            << false << "Resume from sleep is not watched: no system bus (";
    }
    void withoutLogindNothingIsWatched() {
        QFETCH(bool, bus);
        QFETCH(QString, line);
        PrivateSystemBus system(dir.path());
        QVERIFY2(system.connected(), "the private system bus did not start");
        start(bus ? system.address() : "unix:path=" + dir.filePath("no_bus_socket"), "Balanced",
              dir.filePath("firmware-nobus.log"));
        QVERIFY(orvane.waitForStarted());
        QVERIFY(programWindowShown(qEnvironmentVariable("DISPLAY")));
        // Printed before the window shows.
        QVERIFY(output.waitForLinesStartingWith(line, 1));
        QCOMPARE(output.countStartingWith(line), 1);
        QCOMPARE(output.countStartingWith("Resume from sleep is not watched"), 1);
        QCOMPARE(output.countStartingWith("Set mode Balanced: ok"), 1);
    }

    void cleanup() {
        if (orvane.state() != QProcess::NotRunning) {
            orvane.kill();
            orvane.waitForFinished();
        }
        output.clear();
    }
};

QTEST_GUILESS_MAIN(TestSystemResume)
#include "tst_system_resume.moc"
