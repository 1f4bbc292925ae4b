// SPDX-License-Identifier: GPL-3.0-or-later
// The real program's log file: every line it prints, with its time, in the user's state folder;
// rotated at the cap; whole up to the last line when the program is killed; and never a reason
// to fail.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <optional>
#include <sys/resource.h>
#include <unistd.h>

namespace {

const QRegularExpression
    STAMPED_LINE(QStringLiteral(R"(^(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3})Z (.*)$)"));
const QString FIRST_TICK = QStringLiteral("Set mode Balanced: ok");
const qint64 CAP_BYTES = 1024 * 1024;

QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QStringList linesOf(const QByteArray& text) {
    return QString::fromUtf8(text).split('\n', Qt::SkipEmptyParts);
}

struct LogLine {
    QDateTime time;
    QString text;
};

QList<LogLine> logLines(const QString& path) {
    QList<LogLine> lines;
    for (const QString& line : linesOf(contents(path))) {
        const QRegularExpressionMatch match = STAMPED_LINE.match(line);
        lines.append(
            match.hasMatch()
                ? LogLine{QDateTime::fromString(match.captured(1), Qt::ISODateWithMs).toUTC(),
                          match.captured(2)}
                : LogLine{{}, line});
    }
    return lines;
}

QStringList textsOf(const QList<LogLine>& lines) {
    QStringList texts;
    for (const LogLine& line : lines)
        texts << line.text;
    return texts;
}

// orvane on the simulated laptop (or the firmware given as ORVANE_FIRMWARE), with the test's
// state folder (or, with an empty one, none), and, when given, a limit on the size of the files
// it writes (ulimit -f).
class Program {
public:
    explicit Program(const QString& stateHome, std::optional<rlim_t> fileSizeLimit = {},
                     const QString& firmware = QStringLiteral("sim")) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("ORVANE_FIRMWARE", firmware);
        if (stateHome.isEmpty())
            environment.remove("XDG_STATE_HOME");
        else
            environment.insert("XDG_STATE_HOME", stateHome);
        _process.setProcessEnvironment(environment);
        _process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        if (fileSizeLimit)
            _process.setChildProcessModifier([bytes = *fileSizeLimit] {
                const rlimit limit{bytes, bytes};
                ::setrlimit(RLIMIT_FSIZE, &limit);
            });
        _process.start(qEnvironmentVariable("ORVANE_BINARY"), {"--minimized"});
    }
    ~Program() {
        _process.kill();
        _process.waitForFinished();
    }
    bool waitForLine(const QString& line) {
        return QTest::qWaitFor([&] { return lines().contains(line); }, 20000);
    }
    QStringList lines() {
        _out += _process.readAllStandardOutput();
        return linesOf(_out);
    }
    // SIGTERM: the program's own end, with its last lines. When it did not end so, problem()
    // says how it ended or that it still ran, and what it printed.
    bool end() {
        _process.terminate();
        const bool ended = _process.waitForFinished(15000);
        if (ended && _process.exitStatus() == QProcess::NormalExit && _process.exitCode() == 0)
            return true;
        const QString how = !ended ? QStringLiteral("still running 15 s after SIGTERM")
                            : _process.exitStatus() == QProcess::CrashExit
                                ? QStringLiteral("ended by signal %1").arg(_process.exitCode())
                                : QStringLiteral("ended with status %1").arg(_process.exitCode());
        _problem = (how + "; it printed: " + lines().join(" | ")).toUtf8();
        return false;
    }
    // What the program printed, for a message when a line did not come.
    const char* printed() {
        _problem = lines().join(" | ").toUtf8();
        return _problem.constData();
    }
    const char* problem() const { return _problem.constData(); }
    void kill() {
        _process.kill();
        _process.waitForFinished();
    }

private:
    QProcess _process;
    QByteArray _out;
    QByteArray _problem;
};

} // namespace

class TestLogProgram : public QObject {
    Q_OBJECT

    QTemporaryDir root;
    QString stateHome() const { return root.filePath("state"); }
    QString logPath() const { return stateHome() + "/orvane/orvane.log"; }

private slots:
    void initTestCase() {
        QVERIFY2(QFile::exists(qEnvironmentVariable("ORVANE_BINARY")), "ORVANE_BINARY not built");
    }
    void init() { QVERIFY(QDir(stateHome()).removeRecursively()); }

    // stdout stays as it is; the log has the same lines, each with the time it was printed.
    void logsEveryLineWithItsTime_data() {
        QTest::addColumn<bool>("stateHomeSet");
        QTest::newRow("XDG_STATE_HOME") << true;
        QTest::newRow("~/.local/state") << false;
    }
    void logsEveryLineWithItsTime() {
        QFETCH(bool, stateHomeSet);
        const QString log =
            stateHomeSet ? logPath() : QDir::homePath() + "/.local/state/orvane/orvane.log";
        QFile::remove(log);
        const QDateTime before = QDateTime::currentDateTimeUtc().addMSecs(-1);
        Program program(stateHomeSet ? stateHome() : QString());
        QVERIFY2(program.waitForLine(FIRST_TICK), program.printed());
        QVERIFY2(program.end(), program.problem());
        const QDateTime after = QDateTime::currentDateTimeUtc();
        const QStringList printed = program.lines();
        QCOMPARE(printed.value(0), QStringLiteral("Starting"));
        QCOMPARE(printed.last(), QStringLiteral("Cleanup: done"));
        const QList<LogLine> logged = logLines(log);
        QCOMPARE(textsOf(logged), printed);
        for (const LogLine& line : logged)
            QVERIFY2(line.time >= before && line.time <= after, qPrintable(line.text));
    }

    // The cap is the real one: a file just short of it, filled before the start.
    void rotatesAtTheCap() {
        QVERIFY(QDir().mkpath(stateHome() + "/orvane"));
        const QByteArray filled = QByteArray(CAP_BYTES - 20, 'x') + '\n';
        QVERIFY(write(logPath(), filled));
        Program program(stateHome());
        QVERIFY2(program.waitForLine(FIRST_TICK), program.printed());
        QVERIFY2(program.end(), program.problem());
        QCOMPARE(contents(logPath() + ".1"), filled);
        QCOMPARE(textsOf(logLines(logPath())), program.lines());
    }

    // Another program of the user floods the control service (SetMode, alternating, while the
    // fail-safe holds G mode): the flood costs a few lines, and the trip stays in the log file.
    void aFloodOfRequestsKeepsTheTripInTheLog() {
        // The GPU at 95 °C from the start, above its default threshold of 85.
        QTemporaryDir profileDir;
        const QString profile = profileDir.filePath("hot.json");
        QVERIFY(write(profile, R"({"fans": [{"id": 49, "sensors": [1], "rpm": 2400},
                                            {"id": 50, "sensors": [2], "rpm": 2600}],
                                   "temperatures": {"1": 50, "2": 95}})"));
        const QString trip = QStringLiteral("Fail-safe tripped at GPU=95 CPU=50");
        Program program(stateHome(), {}, "sim:" + profile);
        QVERIFY2(program.waitForLine(trip), program.printed());
        constexpr int CALLS = 1000;
        constexpr int AT_ONCE = 100;
        for (int sent = 0; sent < CALLS; sent += AT_ONCE) {
            QList<QDBusPendingCall> calls;
            for (int i = sent; i < sent + AT_ONCE; ++i) {
                QDBusMessage call = QDBusMessage::createMethodCall(
                    "app.orvane.Orvane", "/app/orvane/Orvane", "app.orvane.Orvane1", "SetMode");
                call << (i % 2 == 0 ? QStringLiteral("balanced") : QStringLiteral("g-mode"));
                calls << QDBusConnection::sessionBus().asyncCall(call);
            }
            for (QDBusPendingCall& call : calls)
                call.waitForFinished();
        }
        QVERIFY2(program.end(), program.problem());
        const QStringList logged = textsOf(logLines(logPath()));
        QVERIFY2(logged.contains(trip), qPrintable(logged.mid(0, 20).join(" | ")));
        QVERIFY2(logged.size() < 50, qPrintable(QString::number(logged.size()) +
                                                " lines: " + logged.mid(0, 40).join(" | ")));
    }

    // Every line is written at once: killed, the program loses at most the line it was printing.
    void killedLosesAtMostTheLastLine() {
        Program program(stateHome());
        QVERIFY2(program.waitForLine(FIRST_TICK), program.printed());
        program.kill();
        const QStringList printed = program.lines();
        const QStringList logged = textsOf(logLines(logPath()));
        QVERIFY2(logged == printed || logged == printed.mid(0, printed.size() - 1),
                 qPrintable(logged.join('|') + " / " + printed.join('|')));
    }

    // A file-size limit (ulimit -f) that the log reaches after its first line: the write fails
    // rather than ending the program, one line says so, the copies stop, and the program runs
    // on to its own end. The log keeps what fitted.
    void fileSizeLimitStopsOnlyTheCopies() {
        constexpr rlim_t LIMIT = 64 * 1024;
        QVERIFY(QDir().mkpath(stateHome() + "/orvane"));
        const QByteArray filled = QByteArray(LIMIT - 40, 'x') + '\n'; // room for "Starting"
        QVERIFY(write(logPath(), filled));
        Program program(stateHome(), LIMIT);
        QVERIFY2(program.waitForLine(FIRST_TICK), program.printed());
        QVERIFY2(program.end(), program.problem());
        const QStringList printed = program.lines();
        QCOMPARE(printed.filter("log file", Qt::CaseInsensitive),
                 QStringList{"The log file failed, lines go to stdout only from now on: Cannot "
                             "write the log file " +
                             logPath() + ": File too large"});
        QCOMPARE(printed.value(0), QStringLiteral("Starting"));
        QCOMPARE(printed.last(), QStringLiteral("Cleanup: done"));
        const QByteArray log = contents(logPath());
        QCOMPARE(qsizetype(log.size()), qsizetype(LIMIT));
        QVERIFY(log.startsWith(filled));
        const QRegularExpressionMatch first =
            STAMPED_LINE.match(QString::fromUtf8(log.mid(filled.size()).split('\n').value(0)));
        QCOMPARE(first.captured(2), QStringLiteral("Starting"));
    }

    // A log that cannot be used: stdout only, one line that says so, and the program runs on.
    void unusableLogMeansStdoutOnly_data() {
        QTest::addColumn<std::function<bool(const QString&)>>("plant"); // in the state home
        QTest::addColumn<QString>("problem");
        QTest::newRow("file as the folder") << std::function([](const QString& state) {
            return QDir().mkpath(state) && write(state + "/orvane", "a file");
        }) << "is a symbolic link or not a folder";
        QTest::newRow("folder is a link") << std::function([](const QString& state) {
            return QDir().mkpath(state + "-elsewhere") && QDir().mkpath(state) &&
                   QFile::link(state + "-elsewhere", state + "/orvane");
        }) << "is a symbolic link or not a folder";
        QTest::newRow("log is a link") << std::function([](const QString& state) {
            return QDir().mkpath(state + "/orvane") && write(state + "-victim", "victim") &&
                   QFile::link(state + "-victim", state + "/orvane/orvane.log");
        }) << "is a symbolic link, which is never followed";
        // Root too writes only where nobody else can plant a link or a hard link.
        QTest::newRow("folder of another user") << std::function([](const QString& state) {
            const QByteArray folder = QFile::encodeName(state + "/orvane");
            return QDir().mkpath(state + "/orvane") && ::getuid() == 0 &&
                   ::chown(folder.constData(), 65534, 65534) == 0;
        }) << "belongs to another user";
    }
    void unusableLogMeansStdoutOnly() {
        QFETCH(std::function<bool(const QString&)>, plant);
        QFETCH(QString, problem);
        QDir(stateHome() + "-elsewhere").removeRecursively();
        QFile::remove(stateHome() + "-victim");
        if (!plant(stateHome()))
            QSKIP("Needs root");
        Program program(stateHome());
        QVERIFY2(program.waitForLine(FIRST_TICK), program.printed());
        const QStringList printed = program.lines();
        QCOMPARE(printed.value(0), QStringLiteral("Starting"));
        QVERIFY2(printed.value(1).startsWith("No log file, lines go to stdout only: ") &&
                     printed.value(1).contains(problem) &&
                     printed.value(1).contains(stateHome() + "/orvane"),
                 qPrintable(printed.value(1)));
        // The restart marker and the history lie in the same folder, and each says once what it
        // cannot do.
        const QStringList noMarker = printed.filter("No restart marker");
        QVERIFY(noMarker.size() <= 1);
        const QStringList noHistory = printed.filter("The history is not kept across restarts");
        QVERIFY(noHistory.size() <= 1);
        QCOMPARE(printed.filter("log", Qt::CaseInsensitive).size() - noMarker.size() -
                     noHistory.size(),
                 1);
        QVERIFY2(program.end(), program.problem());
        QVERIFY(!QFile::exists(stateHome() + "-elsewhere/orvane.log"));
        if (QFile::exists(stateHome() + "-victim"))
            QCOMPARE(contents(stateHome() + "-victim"), QByteArray("victim"));
    }
};

QTEST_GUILESS_MAIN(TestLogProgram)
#include "tst_log_program.moc"
