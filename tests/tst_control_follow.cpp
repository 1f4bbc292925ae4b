// SPDX-License-Identifier: GPL-3.0-or-later
// orvanectl's status stream against the real program on the test desktop: a line at once, one
// per change (from the program's PropertiesChanged signal), nothing while the readings hold, and
// the end of the stream when the program ends. The panel module's command is taken from the
// README as a user copies it. The simulated laptop's GPU fan moves twice (2500, 2600 at 7 s,
// 2700 at 10 s) and then holds; every other reading is steady.
#include "program_output.h"
#include "simulated_program.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString CLIENT = qEnvironmentVariable("ORVANE_CLIENT");

// The waybar module's "exec" command in the README, its program the client under test.
QStringList moduleCommand() {
    QFile readme(ORVANE_README);
    if (!readme.open(QIODevice::ReadOnly))
        return {};
    const QRegularExpression exec(
        QStringLiteral("\"custom/orvane\": \\{[^}]*\"exec\": \"([^\"]*)\""));
    const auto match = exec.match(QString::fromUtf8(readme.readAll()));
    QStringList command = match.captured(1).split(u' ', Qt::SkipEmptyParts);
    if (command.isEmpty() || command.first() != "orvanectl")
        return {};
    command.first() = CLIENT;
    return command;
}

} // namespace

class TestControlFollow : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QProcess program;
    QString log;

    // Until the program has read its four readings COUNT more times.
    bool waitForTicks(int count) {
        const auto readings = [&] {
            return firmwareLogLines(log).filter("Thermal_Information").size();
        };
        const qsizetype before = readings();
        return QTest::qWaitFor([&] { return readings() >= before + 4 * count; }, 15000);
    }

private slots:
    void initTestCase() {
        QVERIFY2(QFileInfo(CLIENT).isExecutable(), "ORVANE_CLIENT not built");
        QVERIFY(dir.isValid());
        QSettings(QSettings::NativeFormat, QSettings::UserScope, "orvane.app", "DOVO").clear();
        log = dir.filePath("firmware.log");
        startOnSimulatedFirmware(program, "sim:" ORVANE_TEST_FIXTURES "/gpu-fan-moving.json", log);
        QVERIFY(program.waitForStarted());
        QVERIFY(QTest::qWaitFor(
            [] {
                return QDBusConnection::sessionBus().interface()->isServiceRegistered(
                    "app.orvane.Orvane");
            },
            15000));
    }

    // The first line as --status --json prints it, alone until a value changes.
    void jsonStreamStartsWithTheStatus() {
        QProcess follow;
        ProgramOutput lines(follow);
        follow.start(CLIENT, {"--status", "--json", "--follow"});
        QVERIFY(QTest::qWaitFor([&] { return !lines.lines().isEmpty(); }, 15000));
        const QJsonObject first = QJsonDocument::fromJson(lines.lines().first().toUtf8()).object();
        QCOMPARE(first.keys(),
                 (QStringList{"cpu_fan_boost", "cpu_fan_curve", "cpu_fan_follows", "cpu_fan_rpm",
                              "cpu_temperature", "failsafe_holds_g_mode", "gpu_fan_boost",
                              "gpu_fan_curve", "gpu_fan_follows", "gpu_fan_rpm", "gpu_temperature",
                              "mode"}));
        QCOMPARE(first.value("mode"), "balanced");
        follow.kill();
        follow.waitForFinished();
    }

    // The README's module: a line per change, whatever changed, and nothing while steady;
    // the program's end ends it with status 0.
    void moduleCommandPrintsALinePerChange() {
        const QStringList command = moduleCommand();
        QVERIFY2(!command.isEmpty(), "no orvanectl module in the README");
        QProcess follow;
        ProgramOutput lines(follow);
        follow.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        follow.start(command.first(), command.mid(1));
        const auto gpuFan = [&](int rpm) {
            return QStringLiteral("Balanced, GPU 61°C %1 RPM, CPU 55°C 2000 RPM").arg(rpm);
        };
        QVERIFY(lines.waitForLine(gpuFan(2500)));
        QVERIFY(lines.waitForLine(gpuFan(2600)));
        QVERIFY(lines.waitForLine(gpuFan(2700)));
        QVERIFY(waitForTicks(3));
        QCOMPARE(lines.lines(), (QStringList{gpuFan(2500), gpuFan(2600), gpuFan(2700)}));

        QCOMPARE(QProcess::execute(CLIENT, {"--mode", "g-mode"}), 0);
        QVERIFY(lines.waitForLine("G mode, GPU 61°C 2700 RPM, CPU 55°C 2000 RPM"));
        QVERIFY(waitForTicks(2));
        QCOMPARE(lines.lines().size(), 4);

        program.terminate();
        QVERIFY(program.waitForFinished(15000));
        QVERIFY(follow.waitForFinished(15000));
        QCOMPARE(follow.exitStatus(), QProcess::NormalExit);
        QCOMPARE(follow.exitCode(), 0);
        // The exit's Balanced may be told before the name goes.
        QVERIFY(lines.lines().size() <= 5);
    }

    // Nothing to follow: the message of every command, status 1, at once.
    void withoutARunningProgram() {
        QVERIFY(program.state() == QProcess::NotRunning);
        QProcess follow;
        follow.start(CLIENT, {"--status", "--json", "--follow"});
        QVERIFY(follow.waitForFinished(15000));
        QCOMPARE(follow.exitCode(), 1);
        QCOMPARE(follow.readAllStandardError(), "orvanectl: Orvane is not running\n");
        QVERIFY(follow.readAllStandardOutput().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestControlFollow)
#include "tst_control_follow.moc"
