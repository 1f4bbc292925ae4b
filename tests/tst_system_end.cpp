// SPDX-License-Identifier: GPL-3.0-or-later
// The real program ended by the system rather than by its Exit entry: by a signal, or by the loss
// of its X display. It still leaves the firmware in Balanced, prints its end lines and keeps the
// stored settings; a signal that does not end it leaves it running, and a crash keeps its core.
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
#include <fcntl.h>
#include <functional>
#include <memory>
#include <sys/resource.h>
#include <unistd.h>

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

// What a signal does to the program running in G mode.
enum class Outcome {
    ExitPath, // ends through the exit path with status 0
    RunsOn,   // changes nothing: the program goes on until SIGTERM
    Stops,    // stops it until SIGCONT, then it goes on
    Crash,    // ends it by the signal, as the system's default does (a core)
};

// The program's Thermal_Control calls in the firmware log; the simulated laptop takes Balanced as
// code 160.
const QString BALANCED_CALL = "Thermal_Control 0x0000A001 -> 0";
const QString G_MODE_CALL = "Thermal_Control 0x0000AB01 -> 0";

QStringList controlCalls(const QString& log) {
    return firmwareLogLines(log).filter(QRegularExpression("^Thermal_Control "));
}

// The number of firmware reads so far; four a tick.
qsizetype readings(const QString& log) {
    return firmwareLogLines(log).filter(QRegularExpression("^Thermal_Information ")).size();
}

bool stopped(qint64 pid) {
    QFile stat(QString("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    // "PID (NAME) STATE ...": the state follows the name's closing parenthesis.
    const QByteArray text = stat.readAll();
    return text.mid(text.lastIndexOf(')') + 2, 1) == "T";
}

} // namespace

Q_DECLARE_METATYPE(Outcome)

class TestSystemEnd : public QObject {
    Q_OBJECT

    QProcess orvane;
    ProgramOutput output{orvane};
    QTemporaryDir dir;

    QString firmwareLog() const { return dir.filePath("firmware.log"); }

    // The stored settings in MODE with the boosts 40 and 70, and the environment to start the
    // program on the simulated laptop with the firmware log in the test's folder.
    QProcessEnvironment prepare(const StoredSettings& stored) {
        QSettings settings = programSettings();
        settings.clear();
        settings.setValue("app/mode", stored.mode);
        settings.setValue("app/fan/cpu/speed", stored.cpuSpeed);
        settings.setValue("app/fan/gpu/speed", stored.gpuSpeed);
        settings.sync();
        QFile::remove(firmwareLog());
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("ORVANE_FIRMWARE", "sim");
        env.insert("ORVANE_FIRMWARE_LOG", firmwareLog());
        orvane.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        orvane.setWorkingDirectory(dir.path());
        return env;
    }

    bool runsInMode(const QString& mode) {
        return output.waitForLine("Set mode " + mode + ": ok", 15000) &&
               (mode != "Custom" || output.waitForLine("Set CPU fan speed to 40: ok", 5000)) &&
               programWindowShown(orvane.processEnvironment().value("DISPLAY"));
    }

    // Two more ticks' readings: the program still runs.
    bool ticksOn() {
        const qsizetype before = readings(firmwareLog());
        return QTest::qWaitFor([&] { return readings(firmwareLog()) >= before + 8; }, 15000);
    }

    // Ended by its exit path: status 0 (unless STATUS says otherwise), the end lines in what
    // LINES gives (its output), Balanced last, the settings as they were.
    void verifyExitPath(const StoredSettings& stored, int status = 0,
                        const std::function<QStringList()>& printed = {}) {
        QVERIFY(orvane.waitForFinished(15000));
        const QStringList lines = printed ? printed() : output.lines();
        QCOMPARE(orvane.exitStatus(), QProcess::NormalExit);
        QCOMPARE(orvane.exitCode(), status);
        QVERIFY2(lines.mid(lines.size() - 3) ==
                     (QStringList{"exit", "Set mode Balanced: ok", "Cleanup: done"}),
                 qPrintable(lines.join('|')));
        QCOMPARE(controlCalls(firmwareLog()).last(), BALANCED_CALL);
        // The next start restores the mode and the boosts.
        const StoredSettings kept = readSettings();
        QCOMPARE(kept.mode, stored.mode);
        QCOMPARE(kept.cpuSpeed, stored.cpuSpeed);
        QCOMPARE(kept.gpuSpeed, stored.gpuSpeed);
    }

private slots:
    void initTestCase() {
        QVERIFY2(QFile::exists(qEnvironmentVariable("ORVANE_BINARY")), "ORVANE_BINARY not built");
        QVERIFY(dir.isValid());
    }

    // Every signal a process can catch, sent to the program in G mode. The real-time signals are
    // one range to the program: its two ends and the one after the first stand for it.
    void eachSignal_data() {
        QTest::addColumn<int>("signal");
        QTest::addColumn<bool>("ignoredAtStart"); // as under nohup or a background job
        QTest::addColumn<Outcome>("outcome");
        const auto row = [](const char* name, int signal, Outcome outcome,
                            bool ignoredAtStart = false) {
            QTest::newRow(name) << signal << ignoredAtStart << outcome;
        };
        // Requests to end, from the user, the session or a limit.
        for (const auto& [name, signal] :
             std::initializer_list<std::pair<const char*, int>>{{"SIGTERM", SIGTERM},
                                                                {"SIGINT", SIGINT},
                                                                {"SIGHUP", SIGHUP},
                                                                {"SIGQUIT", SIGQUIT},
                                                                {"SIGUSR1", SIGUSR1},
                                                                {"SIGUSR2", SIGUSR2},
                                                                {"SIGALRM", SIGALRM},
                                                                {"SIGVTALRM", SIGVTALRM},
                                                                {"SIGPROF", SIGPROF},
                                                                {"SIGXCPU", SIGXCPU},
                                                                {"SIGIO", SIGIO},
                                                                {"SIGPWR", SIGPWR},
                                                                {"SIGSTKFLT", SIGSTKFLT},
                                                                {"SIGRTMIN", SIGRTMIN},
                                                                {"SIGRTMIN+1", SIGRTMIN + 1},
                                                                {"SIGRTMAX", SIGRTMAX}})
            row((QByteArray(name) + " takes the exit path").constData(), signal, Outcome::ExitPath);
        row("SIGHUP ignored at start changes nothing", SIGHUP, Outcome::RunsOn, true);
        row("SIGQUIT ignored at start changes nothing", SIGQUIT, Outcome::RunsOn, true);
        // A closed pipe and a file past its size limit fail the write instead.
        row("SIGPIPE changes nothing", SIGPIPE, Outcome::RunsOn);
        row("SIGXFSZ changes nothing", SIGXFSZ, Outcome::RunsOn);
        // Ignored by default.
        row("SIGCHLD changes nothing", SIGCHLD, Outcome::RunsOn);
        row("SIGURG changes nothing", SIGURG, Outcome::RunsOn);
        row("SIGWINCH changes nothing", SIGWINCH, Outcome::RunsOn);
        row("SIGCONT changes nothing", SIGCONT, Outcome::RunsOn);
        // Job control: the user's to stop and continue.
        row("SIGTSTP stops it until SIGCONT", SIGTSTP, Outcome::Stops);
        row("SIGTTIN stops it until SIGCONT", SIGTTIN, Outcome::Stops);
        row("SIGTTOU stops it until SIGCONT", SIGTTOU, Outcome::Stops);
        // A bug's: the core is kept for its report. The simulated firmware has no file to write
        // from a crash, so G mode is its last call (tst_laptop_sysfs shows the write).
        for (const auto& [name, signal] :
             std::initializer_list<std::pair<const char*, int>>{{"SIGSEGV", SIGSEGV},
                                                                {"SIGABRT", SIGABRT},
                                                                {"SIGBUS", SIGBUS},
                                                                {"SIGFPE", SIGFPE},
                                                                {"SIGILL", SIGILL},
                                                                {"SIGTRAP", SIGTRAP},
                                                                {"SIGSYS", SIGSYS}})
            row((QByteArray(name) + " ends it as a crash").constData(), signal, Outcome::Crash);
    }
    void eachSignal() {
        QFETCH(int, signal);
        QFETCH(bool, ignoredAtStart);
        QFETCH(Outcome, outcome);
        const StoredSettings stored{"G_Mode", 40, 70};
        auto env = prepare(stored);
        if (outcome == Outcome::Crash) {
            // The sanitizers' own reports of a fault would end it by SIGABRT instead.
            env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") +
                                           ":handle_segv=0:handle_sigbus=0:handle_sigfpe=0");
        }
        orvane.setProcessEnvironment(env);
        orvane.setChildProcessModifier([signal, ignoredAtStart] {
            if (ignoredAtStart)
                std::signal(signal, SIG_IGN);
            // No core file of the test's crashes.
            const rlimit noCore{0, 0};
            ::setrlimit(RLIMIT_CORE, &noCore);
            // A group of its own, whose parent (the test) is in another group of the session: the
            // kernel discards the terminal's stop signals sent to an orphaned group, as the
            // test's own may be when it runs detached from any terminal (CI).
            ::setpgid(0, 0);
        });
        orvane.start(qEnvironmentVariable("ORVANE_BINARY"), {});
        QVERIFY(orvane.waitForStarted());
        QVERIFY(runsInMode(stored.mode));
        const auto pid = static_cast<pid_t>(orvane.processId());

        QCOMPARE(::kill(pid, signal), 0);
        switch (outcome) {
        case Outcome::ExitPath:
            verifyExitPath(stored);
            return;
        case Outcome::Crash:
            QVERIFY(orvane.waitForFinished(15000));
            QCOMPARE(orvane.exitStatus(), QProcess::CrashExit);
            QCOMPARE(orvane.exitCode(), signal);
            QCOMPARE(controlCalls(firmwareLog()).last(), G_MODE_CALL);
            return;
        case Outcome::Stops:
            QVERIFY(QTest::qWaitFor([&] { return stopped(pid); }, 5000));
            QCOMPARE(::kill(pid, SIGCONT), 0);
            break;
        case Outcome::RunsOn:
            break;
        }
        QVERIFY(ticksOn());
        QCOMPARE(controlCalls(firmwareLog()).last(), G_MODE_CALL);
        QCOMPARE(::kill(pid, SIGTERM), 0);
        verifyExitPath(stored);
    }

    // Custom's boosts, and the end of the display, which the toolkit reports as a failure.
    void endedBySystem_data() {
        QTest::addColumn<QString>("end"); // "SIGTERM", or "display"
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("status");
        QTest::newRow("SIGTERM in Custom") << "SIGTERM"
                                           << "Custom" << 0;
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
        auto env = prepare(stored);
        std::unique_ptr<PrivateDisplay> display;
        if (end == "display") {
            display = std::make_unique<PrivateDisplay>();
            QVERIFY2(!display->name().isEmpty(), "the private X server did not start");
            env.insert("DISPLAY", display->name());
        }
        orvane.setProcessEnvironment(env);
        orvane.start(qEnvironmentVariable("ORVANE_BINARY"), {});
        QVERIFY(orvane.waitForStarted());
        QVERIFY(runsInMode(stored.mode));
        QVERIFY(controlCalls(firmwareLog())
                    .contains(mode == "G_Mode" ? G_MODE_CALL : "Thermal_Control 0x00000001 -> 0"));
        if (display)
            display->end();
        else
            QCOMPARE(::kill(static_cast<pid_t>(orvane.processId()), SIGTERM), 0);
        // The G key's listener grabs its key on a thread of its own, started once the window is
        // placed, and tells nothing when the grab works: a display lost before that grab has
        // been made fails it, and the line may come among the end lines (the clean-up stops the
        // listener). Only that line may come there.
        verifyExitPath(stored, status, [&] {
            QStringList lines = output.lines();
            if (display)
                lines.removeAll("Could not register hot key 128");
            return lines;
        });
    }

    // orvane | head -n 4: the reader goes after four lines. The fifth line fails, and the program
    // goes on with its log alone until it is ended.
    void closedStandardOutput() {
        const StoredSettings stored{"G_Mode", 40, 70};
        auto env = prepare(stored);
        const QString stateHome = dir.filePath("state");
        env.insert("XDG_STATE_HOME", stateHome);
        orvane.setProcessEnvironment(env);
        int pipe[2];
        QCOMPARE(::pipe2(pipe, O_CLOEXEC), 0);
        const int writeEnd = pipe[1];
        orvane.setChildProcessModifier([writeEnd] { ::dup2(writeEnd, STDOUT_FILENO); });
        orvane.start(qEnvironmentVariable("ORVANE_BINARY"), {});
        QVERIFY(orvane.waitForStarted());
        ::close(writeEnd);
        FILE* reader = ::fdopen(pipe[0], "r");
        QVERIFY(reader);
        for (int line = 0; line < 4; ++line) {
            char text[4096];
            QVERIFY(std::fgets(text, sizeof text, reader));
        }
        std::fclose(reader);

        QVERIFY(ticksOn());
        QCOMPARE(orvane.state(), QProcess::Running);
        QCOMPARE(controlCalls(firmwareLog()).last(), G_MODE_CALL);
        QCOMPARE(::kill(static_cast<pid_t>(orvane.processId()), SIGTERM), 0);
        // Its log, without the time each line starts with.
        const auto logged = [&] {
            QFile log(stateHome + "/orvane/orvane.log");
            QStringList lines;
            if (log.open(QIODevice::ReadOnly))
                for (const QString& line :
                     QString::fromUtf8(log.readAll()).split('\n', Qt::SkipEmptyParts))
                    lines << line.section(' ', 1);
            return lines;
        };
        verifyExitPath(stored, 0, logged);
        QVERIFY(logged().contains(
            "Standard output failed, lines go to the log only from now on: Broken pipe"));
    }

    // A death the program did not choose is told by the start after it, in one line; an end it
    // chose is not, nor is a further start after the one that told it.
    void restartAfterDeathIsTold_data() {
        QTest::addColumn<int>("signal");
        QTest::addColumn<bool>("told");
        QTest::newRow("killed: told") << int(SIGKILL) << true;
        QTest::newRow("crashed: told") << int(SIGSEGV) << true;
        QTest::newRow("SIGTERM takes the exit path: not told") << int(SIGTERM) << false;
        QTest::newRow("SIGINT takes the exit path: not told") << int(SIGINT) << false;
    }
    void restartAfterDeathIsTold() {
        QFETCH(int, signal);
        QFETCH(bool, told);
        const QString restartLine = "Started again: the last run ended without its exit path";
        const StoredSettings stored{"Balanced", 40, 70};
        auto env = prepare(stored);
        const QString stateHome = dir.filePath("restart-state");
        QDir(stateHome).removeRecursively();
        env.insert("XDG_STATE_HOME", stateHome);
        // The sanitizers' own report of a fault would end it by SIGABRT instead.
        env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":handle_segv=0");
        orvane.setProcessEnvironment(env);
        orvane.setChildProcessModifier([] {
            const rlimit noCore{0, 0};
            ::setrlimit(RLIMIT_CORE, &noCore);
        });
        const auto startAndRun = [&] {
            output.clear();
            orvane.start(qEnvironmentVariable("ORVANE_BINARY"), {});
            return orvane.waitForStarted() && runsInMode(stored.mode);
        };

        QVERIFY(startAndRun());
        QVERIFY(!output.lines().contains(restartLine));
        QCOMPARE(::kill(static_cast<pid_t>(orvane.processId()), signal), 0);
        QVERIFY(orvane.waitForFinished(15000));
        QCOMPARE(orvane.exitStatus(), told ? QProcess::CrashExit : QProcess::NormalExit);

        QVERIFY(startAndRun());
        QCOMPARE(output.lines().count(restartLine), told ? 1 : 0);
        QCOMPARE(::kill(static_cast<pid_t>(orvane.processId()), SIGTERM), 0);
        QVERIFY(orvane.waitForFinished(15000));

        QVERIFY(startAndRun());
        QCOMPARE(output.lines().count(restartLine), 0);
        QCOMPARE(::kill(static_cast<pid_t>(orvane.processId()), SIGTERM), 0);
        QVERIFY(orvane.waitForFinished(15000));
    }

    void cleanup() {
        if (orvane.state() != QProcess::NotRunning) {
            orvane.kill();
            orvane.waitForFinished();
        }
        orvane.setChildProcessModifier({});
        output.clear();
    }
};

QTEST_GUILESS_MAIN(TestSystemEnd)
#include "tst_system_end.moc"
