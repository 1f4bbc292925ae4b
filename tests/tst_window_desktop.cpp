// SPDX-License-Identifier: GPL-3.0-or-later
// The real program on the simulated laptop in a private X desktop, driven as a user would:
// the G key pressed on the keyboard, the fail-safe tripped by a hot GPU, Exit chosen from the
// tray menu; checked through its output, the firmware's call log and the notification daemon.
// Also a start in the tray before any tray exists: the window stays on the task bar, and the
// icon docks once a tray comes; and a tray that goes while the window is hidden in it.

#include "program_output.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

namespace {

QString run(const QString& program, const QStringList& arguments, int timeoutMs = 15000) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(timeoutMs))
        process.kill();
    return QString::fromUtf8(process.readAllStandardOutput());
}

const QStringList TRAYER_ARGUMENTS = {"--edge",        "top",     "--align",       "right",
                                      "--widthtype",   "request", "--height",      "24",
                                      "--SetDockType", "true",    "--transparent", "false"};

// The program's icon docked in the tray: its 22x22 window under the tray's.
QRegularExpressionMatch dockedIcon() {
    return QRegularExpression(R"((0x[0-9a-f]+) "orvane": \("orvane" "orvane"\)  22x22)")
        .match(run("xwininfo", {"-root", "-tree"}));
}

bool trayerRuns() {
    return run("xwininfo", {"-root", "-tree"}).contains(R"(("panel" "trayer"))");
}

// xdotool's search for the program's window on the screen.
const QStringList VISIBLE_WINDOW = {"--onlyvisible", "--name", "^Orvane$"};

// The desktop's own tray ended, for a test that goes without one or starts its own.
void stopTheSessionTray() {
    const qint64 sessionTrayer = qEnvironmentVariableIntValue("ORVANE_TEST_TRAYER_PID");
    QVERIFY2(sessionTrayer > 0, "the test desktop names no tray to stop");
    ::kill(pid_t(sessionTrayer), SIGTERM);
    QVERIFY(QTest::qWaitFor([] { return !trayerRuns(); }, 10000));
}

// The program's window comes on the screen and is minimized on the task bar.
void verifyMinimizedOnTheTaskBar() {
    const QString window =
        run("timeout", QStringList{"15", "xdotool", "search", "--sync"} + VISIBLE_WINDOW).trimmed();
    QVERIFY2(!window.isEmpty(), "the window is not on the screen");
    QVERIFY(QTest::qWaitFor(
        [&] {
            return run("xprop", {"-id", window, "_NET_WM_STATE"}).contains("_NET_WM_STATE_HIDDEN");
        },
        5000));
}

void key(const QString& name) {
    run("xdotool", {"key", name});
}

struct ShownNotice {
    QString appname, summary, body;
    qint64 timeout;
};

QList<ShownNotice> closedNotices() {
    run("dunstctl", {"close-all"});
    const auto history = QJsonDocument::fromJson(run("dunstctl", {"history"}).toUtf8());
    QList<ShownNotice> result;
    for (const auto& entry : history.object().value(u"data").toArray().at(0).toArray()) {
        // By value: a reference into the temporary objects would dangle once the lambda returns.
        const auto field = [&](const char* name) -> QJsonValue {
            return entry.toObject().value(QLatin1String(name)).toObject().value(u"data");
        };
        result.prepend({field("appname").toString(), field("summary").toString(),
                        field("body").toString(), field("timeout").toInteger()});
    }
    return result;
}

} // namespace

class TestWindowDesktop : public QObject {
    Q_OBJECT

    QProcess orvane;
    QProcess tray; // a tray of the test's own, started late
    ProgramOutput output{orvane};

    // The program started in the tray (as at log-on) on the simulated firmware.
    void startInTheTray(const QTemporaryDir& dir) {
        const QString binary = qEnvironmentVariable("ORVANE_BINARY");
        QVERIFY2(QFile::exists(binary), "ORVANE_BINARY names no program");
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("ORVANE_FIRMWARE", "sim");
        orvane.setProcessEnvironment(env);
        orvane.setWorkingDirectory(dir.path());
        orvane.start(binary, {"--minimized"});
        QVERIFY(orvane.waitForStarted());
    }

private slots:
    void gKeyFailsafeAndExitFromTheTray() {
        const QString binary = qEnvironmentVariable("ORVANE_BINARY");
        QVERIFY2(QFile::exists(binary), "ORVANE_BINARY names no program");
        QTemporaryDir dir;
        const QString profile = dir.filePath("profile.json");
        const QString log = dir.filePath("firmware.log");
        {
            QFile file(profile);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // The GPU is cool for 4 s, then hot until the program ends.
            file.write(R"({"fans": [{"id": 49, "sensors": [1], "rpm": 2000},
                                    {"id": 50, "sensors": [6], "rpm": 2500}],
                           "temperatures": {"1": 55, "6": [[0, 61], [4, 91]]}})");
        }
        run("xset", {"r", "off"});

        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("ORVANE_FIRMWARE", "sim:" + profile);
        env.insert("ORVANE_FIRMWARE_LOG", log);
        orvane.setProcessEnvironment(env);
        orvane.setWorkingDirectory(dir.path());
        orvane.start(binary, {});
        QVERIFY(orvane.waitForStarted());
        QVERIFY(output.waitForLine("Set mode Balanced: ok", 15000));
        QVERIFY(!run("timeout",
                     {"15", "xdotool", "search", "--sync", "--onlyvisible", "--name", "^Orvane$"})
                     .isEmpty());

        // The listener takes the key on its own thread; a press before that reaches nothing, and
        // one that lands shows its line within milliseconds, so only an unanswered press is
        // repeated.
        QVERIFY(QTest::qWaitFor(
            [&] {
                key("XF86Launch8");
                return output.waitForLine("Set mode G_Mode: ok", 1000);
            },
            6000));
        key("XF86Launch8");
        QVERIFY(output.waitForLine("Set mode Balanced: ok", 5000, 2));

        QVERIFY(output.waitForLine("Fail-safe tripped at GPU=91 CPU=55", 20000));

        // Exit, the last entry of the tray icon's menu.
        const auto icon = dockedIcon();
        QVERIFY2(icon.hasMatch(), "no tray icon docked");
        run("xdotool", {"mousemove", "--window", icon.captured(1), "11", "11", "click", "3"});
        QVERIFY(!run("timeout",
                     {"5", "xdotool", "search", "--sync", "--onlyvisible", "--class", "orvane"})
                     .isEmpty());
        QVERIFY(QTest::qWaitFor(
            [&] {
                key("Up");
                key("Return");
                return orvane.waitForFinished(300);
            },
            5000));
        QCOMPARE(orvane.exitStatus(), QProcess::NormalExit);
        QCOMPARE(orvane.exitCode(), 0);
        const QStringList lines = output.lines();
        QCOMPARE(lines.first(), QStringLiteral("Starting"));
        QCOMPARE(lines.mid(lines.size() - 3),
                 (QStringList{"exit", "Set mode Balanced: ok", "Cleanup: done"}));

        // The firmware is left in Balanced.
        QFile logFile(log);
        QVERIFY(logFile.open(QIODevice::ReadOnly));
        QStringList modes;
        for (const auto& line : QString::fromUtf8(logFile.readAll()).split('\n'))
            if (line.startsWith("Thermal_Control 0x0000") && line.contains("01 -> "))
                modes << line.mid(16, 10);
        QCOMPARE(modes, (QStringList{"0x0000A001", "0x0000A001", "0x0000AB01", "0x0000A001",
                                     "0x0000AB01", "0x0000A001"}));

        const auto notices = closedNotices();
        QCOMPARE(notices.size(), 4);
        const QRegularExpression temps(R"(^GPU: \d+°C, CPU: 55°C\n)");
        const QStringList summaries{"G-Mode", "Balanced", "G-Mode", "Balanced"};
        for (int i = 0; i < notices.size(); ++i) {
            QCOMPARE(notices[i].appname, QStringLiteral("Orvane"));
            QCOMPARE(notices[i].summary, summaries[i]);
            QVERIFY2(temps.match(notices[i].body).hasMatch(), qPrintable(notices[i].body));
            const bool failsafe = i == 2;
            QVERIFY(notices[i].body.endsWith(failsafe ? "Thermal mode changed [Fail-safe]"
                                                      : "Thermal mode changed"));
            // The fail-safe's notice stays until dismissed; the others expire after 5 s.
            QCOMPARE(notices[i].timeout, failsafe ? 0 : 5000000);
        }
    }

    // Started in the tray (as at log-on) while the desktop has no tray yet: the window is
    // minimized on the task bar instead of hidden, and the icon docks once the tray starts.
    void startInTheTrayBeforeTheTray() {
        stopTheSessionTray();
        if (QTest::currentTestFailed())
            return;

        QTemporaryDir dir;
        startInTheTray(dir);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(output.waitForLine(
            "No system tray: the tray icon is shown once one appears; until then "
            "Minimize keeps the window on the task bar",
            15000));
        verifyMinimizedOnTheTaskBar();
        if (QTest::currentTestFailed())
            return;

        tray.start("trayer", TRAYER_ARGUMENTS);
        QVERIFY(tray.waitForStarted());
        QVERIFY(output.waitForLine("System tray found: the tray icon is shown", 15000));
        QVERIFY(QTest::qWaitFor([] { return dockedIcon().hasMatch(); }, 10000));
    }

    // Hidden in the tray (started in it), and then the tray goes: the window comes back to the
    // task bar, minimized, so that it stays within reach.
    void trayGoneWhileHiddenBringsTheWindowBack() {
        // A tray of the test's own, which it can end.
        stopTheSessionTray();
        if (QTest::currentTestFailed())
            return;
        tray.start("trayer", TRAYER_ARGUMENTS);
        QVERIFY(tray.waitForStarted());
        QVERIFY(QTest::qWaitFor([] { return trayerRuns(); }, 10000));

        QTemporaryDir dir;
        startInTheTray(dir);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(QTest::qWaitFor([] { return dockedIcon().hasMatch(); }, 15000));
        // The icon is asked for before the window, which maps minimized and is then hidden: a
        // busy program may not have hidden it yet when the icon docks.
        QVERIFY2(QTest::qWaitFor(
                     [] {
                         return run("xdotool", QStringList{"search"} + VISIBLE_WINDOW)
                             .trimmed()
                             .isEmpty();
                     },
                     15000),
                 qPrintable(output.lines().join('|')));

        tray.terminate();
        QVERIFY(tray.waitForFinished());
        QVERIFY(output.waitForLine(
            "The system tray is gone: the tray icon is shown once one appears; until then "
            "Minimize keeps the window on the task bar",
            15000));
        verifyMinimizedOnTheTaskBar();
    }

    void cleanup() {
        for (QProcess* process : {&orvane, &tray})
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished();
            }
        output.clear();
        run("xdotool", {"keyup", "Return", "Up", "XF86Launch8"});
    }
};

QTEST_MAIN(TestWindowDesktop)
#include "tst_window_desktop.moc"
