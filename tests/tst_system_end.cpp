// SPDX-License-Identifier: GPL-3.0-or-later
// The real program ended by the system rather than by its Exit entry: by a signal, or by the loss
// of its X display. It still leaves the firmware in Balanced, prints its end lines and keeps the
// stored settings.
#include "program_output.h"
#include "program_window.h"
#include "simulated_program.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <functional>
#include <memory>

namespace {

// The stored settings the program starts from; the exit path must leave them as they are.
struct StoredSettings {
    QString mode;
    int cpuSpeed;
    int gpuSpeed;
};

QSettings programSettings() {
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, "orvane.app", "DOVO");
}

StoredSettings readSettings() {
    const QSettings settings = programSettings();
    return {settings.value("app/mode").toString(), settings.value("app/fan/cpu/speed").toInt(),
            settings.value("app/fan/gpu/speed").toInt()};
}

// An X server of the test's own, so that the test can take it away from the program.
class PrivateDisplay {
public:
    PrivateDisplay() {
        // -displayfd 1: the server picks a free display and prints its number.
        _server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        _server.start("Xvfb",
                      {"-displayfd", "1", "-screen", "0", "640x480x24", "-nolisten", "tcp"});
        if (_server.waitForReadyRead(15000))
            _name = ':' + QString::fromLatin1(_server.readLine().trimmed());
    }
    ~PrivateDisplay() { end(); }
    const QString& name() const { return _name; }
    void end() {
        _server.kill();
        _server.waitForFinished();
    }

private:
    QProcess _server;
    QString _name;
};

} // namespace

class TestSystemEnd : public QObject {
    Q_OBJECT

    QProcess orvane;
    ProgramOutput output{orvane};

private slots:
    void initTestCase() {
        QVERIFY2(QFile::exists(qEnvironmentVariable("ORVANE_BINARY")), "ORVANE_BINARY not built");
    }

    void endedBySystem_data() {
        QTest::addColumn<QString>("end"); // a signal's name, or "display"
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("status");
        QTest::newRow("SIGTERM in G mode") << "SIGTERM"
                                           << "G_Mode" << 0;
        QTest::newRow("SIGTERM in Custom") << "SIGTERM"
                                           << "Custom" << 0;
        QTest::newRow("SIGINT in G mode") << "SIGINT"
                                          << "G_Mode" << 0;
        QTest::newRow("SIGHUP in Custom") << "SIGHUP"
                                          << "Custom" << 0;
        // Started with SIGHUP ignored, as under nohup: a SIGHUP changes nothing, SIGTERM ends.
        QTest::newRow("SIGHUP ignored at start, then SIGTERM") << "SIGHUP ignored"
                                                               << "G_Mode" << 0;
        // The toolkit ends the program when its display goes: a failure, as it reports.
        QTest::newRow("display lost in G mode") << "display"
                                                << "G_Mode" << 1;
        QTest::newRow("display lost in Custom") << "display"
                                                << "Custom" << 1;
    }
    void endedBySystem() {
        QFETCH(QString, end);
        QFETCH(QString, mode);
        QFETCH(int, status);
        const StoredSettings stored{mode, 40, 70};
        {
            QSettings settings = programSettings();
            settings.clear();
            settings.setValue("app/mode", stored.mode);
            settings.setValue("app/fan/cpu/speed", stored.cpuSpeed);
            settings.setValue("app/fan/gpu/speed", stored.gpuSpeed);
        }

        std::unique_ptr<PrivateDisplay> display;
        auto env = QProcessEnvironment::systemEnvironment();
        if (end == "display") {
            display = std::make_unique<PrivateDisplay>();
            QVERIFY2(!display->name().isEmpty(), "the private X server did not start");
            env.insert("DISPLAY", display->name());
        }
        QTemporaryDir dir;
        const QString log = dir.filePath("firmware.log");
        env.insert("ORVANE_FIRMWARE", "sim");
        env.insert("ORVANE_FIRMWARE_LOG", log);
        orvane.setProcessEnvironment(env);
        orvane.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        orvane.setWorkingDirectory(dir.path());
        orvane.setChildProcessModifier(
            end == "SIGHUP ignored" ? std::function<void()>([] { std::signal(SIGHUP, SIG_IGN); })
                                    : std::function<void()>());
        orvane.start(qEnvironmentVariable("ORVANE_BINARY"), {});
        QVERIFY(orvane.waitForStarted());
        QVERIFY(output.waitForLine("Set mode " + mode + ": ok", 15000));
        if (mode == "Custom")
            QVERIFY(output.waitForLine("Set CPU fan speed to 40: ok", 5000));
        QVERIFY(programWindowShown(env.value("DISPLAY")));

        if (display) {
            display->end();
        } else if (end == "SIGHUP ignored") {
            // Two more ticks' readings (four each) after the SIGHUP: the program runs on.
            const auto reads = [&] {
                return firmwareLogLines(log)
                    .filter(QRegularExpression("^Thermal_Information "))
                    .size();
            };
            const qsizetype before = reads();
            QCOMPARE(::kill(orvane.processId(), SIGHUP), 0);
            QVERIFY(QTest::qWaitFor([&] { return reads() >= before + 8; }, 15000));
            QCOMPARE(::kill(orvane.processId(), SIGTERM), 0);
        } else
            QCOMPARE(::kill(orvane.processId(), end == "SIGTERM"  ? SIGTERM
                                                : end == "SIGINT" ? SIGINT
                                                                  : SIGHUP),
                     0);
        QVERIFY(orvane.waitForFinished(15000));
        QCOMPARE(orvane.exitStatus(), QProcess::NormalExit);
        QCOMPARE(orvane.exitCode(), status);

        QStringList lines = output.lines();
        // The G key's listener grabs its key on a thread of its own, started once the window is
        // placed, and tells nothing when the grab works: a display lost before that grab has
        // been made fails it, and the line may come among the end lines (the clean-up stops the
        // listener). Only that line may come there.
        if (display)
            lines.removeAll("Could not register hot key 128");
        QVERIFY2(lines.mid(lines.size() - 3) ==
                     (QStringList{"exit", "Set mode Balanced: ok", "Cleanup: done"}),
                 qPrintable(lines.join('|')));

        // The simulated laptop takes Balanced as code 160.
        const QStringList controls =
            firmwareLogLines(log).filter(QRegularExpression("^Thermal_Control "));
        QVERIFY(!controls.isEmpty());
        QVERIFY(controls.contains(mode == "G_Mode" ? "Thermal_Control 0x0000AB01 -> 0"
                                                   : "Thermal_Control 0x00000001 -> 0"));
        QCOMPARE(controls.last(), "Thermal_Control 0x0000A001 -> 0");

        // The next start restores the mode and the boosts.
        const StoredSettings kept = readSettings();
        QCOMPARE(kept.mode, stored.mode);
        QCOMPARE(kept.cpuSpeed, stored.cpuSpeed);
        QCOMPARE(kept.gpuSpeed, stored.gpuSpeed);
    }

    void cleanup() {
        if (orvane.state() != QProcess::NotRunning) {
            orvane.kill();
            orvane.waitForFinished();
        }
        output.clear();
    }
};

QTEST_GUILESS_MAIN(TestSystemEnd)
#include "tst_system_end.moc"
