// SPDX-License-Identifier: GPL-3.0-or-later
// The real program native on the headless Wayland session, whose compositor is killed under it:
// as after the loss of an X display, the firmware is left in Balanced, the end lines are printed,
// the status is 1 and the stored settings stay. The compositor is the session's own, so this is
// the suite's only case and its last act.
#include "program_output.h"
#include "simulated_program.h"
#include "wayland_session.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

namespace {

// sway names its socket sway-ipc.UID.PID.sock unless told otherwise.
qint64 compositorPid() {
    static const QRegularExpression name(QStringLiteral(R"(sway-ipc\.\d+\.(\d+)\.sock$)"));
    const auto match = name.match(qEnvironmentVariable("SWAYSOCK"));
    return match.hasMatch() ? match.captured(1).toLongLong() : 0;
}

} // namespace

class TestSystemEndWayland : public QObject {
    Q_OBJECT

    QProcess orvane;
    ProgramOutput output{orvane};

private slots:
    void initTestCase() {
        if (!inWaylandSession())
            QSKIP("not in a Wayland session (run-test.sh --wayland)");
        QVERIFY2(QFile::exists(qEnvironmentVariable("ORVANE_BINARY")), "ORVANE_BINARY not built");
        QVERIFY2(compositorPid() > 0,
                 qPrintable("no compositor's pid in SWAYSOCK " + qEnvironmentVariable("SWAYSOCK")));
    }

    void compositorKilledInGMode() {
        {
            QSettings settings(QSettings::NativeFormat, QSettings::UserScope, "orvane.app", "DOVO");
            settings.clear();
            settings.setValue("app/mode", "G_Mode");
        }
        QTemporaryDir dir;
        const QString log = dir.filePath("firmware.log");
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("ORVANE_FIRMWARE", "sim");
        env.insert("ORVANE_FIRMWARE_LOG", log);
        env.insert("QT_QPA_PLATFORM", "wayland");
        orvane.setProcessEnvironment(env);
        orvane.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        orvane.setWorkingDirectory(dir.path());
        orvane.start(qEnvironmentVariable("ORVANE_BINARY"), {});
        QVERIFY(orvane.waitForStarted());
        QVERIFY(output.waitForLine("Set mode G_Mode: ok"));
        // Native: a window of the compositor's own shell, not an X11 one through Xwayland.
        QVERIFY(waitForSwayWindow(orvane.processId(), [](const SwayWindow& w) {
            return w.shell == QLatin1String("xdg_shell");
        }));

        QCOMPARE(::kill(static_cast<pid_t>(compositorPid()), SIGKILL), 0);
        QVERIFY(orvane.waitForFinished(15000));
        QCOMPARE(orvane.exitStatus(), QProcess::NormalExit);
        QCOMPARE(orvane.exitCode(), 1);
        const QStringList lines = output.lines();
        const qsizetype exitAt = lines.lastIndexOf("exit");
        const QStringList ending = exitAt < 0 ? QStringList() : lines.mid(exitAt);
        // The G key's grab thread may tell in between that the lost display ended its grab.
        QVERIFY2(ending.contains("Set mode Balanced: ok") && ending.last() == "Cleanup: done",
                 qPrintable("the program printed:\n" + lines.join('\n')));

        // The simulated laptop's Balanced and G mode words, as tst_system_end reads them.
        QVERIFY(QFile(log).open(QIODevice::ReadOnly));
        const QStringList controls =
            firmwareLogLines(log).filter(QRegularExpression("^Thermal_Control "));
        QVERIFY(controls.contains("Thermal_Control 0x0000AB01 -> 0"));
        QCOMPARE(controls.last(), "Thermal_Control 0x0000A001 -> 0");
        // The next start restores G mode.
        QCOMPARE(QSettings(QSettings::NativeFormat, QSettings::UserScope, "orvane.app", "DOVO")
                     .value("app/mode")
                     .toString(),
                 QStringLiteral("G_Mode"));
    }

    void cleanup() {
        if (orvane.state() != QProcess::NotRunning) {
            orvane.kill();
            orvane.waitForFinished();
        }
    }
};

QTEST_GUILESS_MAIN(TestSystemEndWayland)
#include "tst_system_end_wayland.moc"
