// The Windows registration for real: the Task Scheduler's own tool registers and removes the
// task "ORVANE" of this user, and the tool runner is checked against a console tool of known
// behaviour. It changes the user's scheduled tasks, so it runs only in a test profile.
#include "Autorun_win.h"
#include "Resources.h"
#include "diagnostic_capture.h"
#include "xml_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <windows.h>

namespace {

const QString TEMPLATE = QStringLiteral("orvane_task.xml");

// Where the Task Scheduler keeps the task's definition.
QString taskFilePath() {
    wchar_t directory[MAX_PATH];
    const UINT length = GetSystemDirectoryW(directory, MAX_PATH);
    return QString::fromWCharArray(directory, static_cast<int>(length)) +
           QStringLiteral("\\Tasks\\") + AUTORUN_TASK_NAME;
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every schtasks run, with what it answered, for the failure messages.
class ToolLog {
public:
    SchtasksRunner runner() {
        return [this](const QStringList& arguments) {
            QString output;
            const int status = runSchtasks(arguments, &output);
            _runs.append({arguments, status, output.trimmed()});
            return status;
        };
    }
    QList<int> statuses() const {
        QList<int> statuses;
        for (const Run& run : _runs)
            statuses.append(run.status);
        return statuses;
    }
    bool isEmpty() const { return _runs.isEmpty(); }
    QString text() const {
        QStringList lines;
        for (const Run& run : _runs)
            lines << QStringLiteral("schtasks %1 -> %2 [%3]")
                         .arg(run.arguments.join(u' '))
                         .arg(run.status)
                         .arg(run.output);
        return lines.isEmpty() ? QStringLiteral("no schtasks run")
                               : lines.join(QStringLiteral("; "));
    }

private:
    struct Run {
        QStringList arguments;
        int status;
        QString output;
    };
    QList<Run> _runs;
};

QString report(const ToolLog& log, const LineCapture& capture) {
    return log.text() + QStringLiteral(" | printed: ") + capture.lines().join(QStringLiteral("; "));
}

} // namespace

class tst_AutorunSchtasks : public QObject {
    Q_OBJECT

    QTemporaryDir _dir;

    // A task left by an earlier test or run would change what add and remove answer.
    void removeTask() {
        QString output;
        const int status = runSchtasks(schtasksDeleteArguments(), &output);
        QVERIFY2(!QFile::exists(taskFilePath()),
                 qPrintable(
                     QStringLiteral("task left after delete -> %1 [%2]").arg(status).arg(output)));
    }

    // The definition the Task Scheduler stored holds what it read from ours.
    void verifyStoredTask() {
        QString error;
        const auto stored = readXml(readAll(taskFilePath()), &error);
        QVERIFY2(error.isEmpty(), qPrintable(taskFilePath() + QStringLiteral(": ") + error));
        const auto shipped = readXml(readAll(resourcePath(TEMPLATE)), &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        for (const char* path :
             {"Task/RegistrationInfo/Description", "Task/Settings/MultipleInstancesPolicy",
              "Task/Settings/DisallowStartIfOnBatteries", "Task/Settings/StopIfGoingOnBatteries",
              "Task/Settings/ExecutionTimeLimit", "Task/Settings/Priority"}) {
            QVERIFY2(shipped.count(path) == 1, path);
            QVERIFY2(stored.count(path) == 1,
                     qPrintable(QStringLiteral("%1 not in %2").arg(path, taskFilePath())));
            QCOMPARE(textAt(stored, path), textAt(shipped, path));
        }
    }

private slots:
    void initTestCase() {
        if (qEnvironmentVariableIsEmpty("ORVANE_TEST_ROOT"))
            QSKIP("registers a real scheduled task; runs only in a test profile "
                  "(ORVANE_TEST_ROOT)");
        QVERIFY(_dir.isValid());
        QVERIFY2(QFile::exists(resourcePath(TEMPLATE)), qPrintable(resourcePath(TEMPLATE)));
        // What "add" registers is this executable, named by the system.
        QVERIFY2(hasExeSuffix(executableFilePath()), qPrintable(executableFilePath()));
        QVERIFY2(!currentAccount().isEmpty(), "the system names no account");
    }

    void init() { removeTask(); }
    void cleanupTestCase() {
        if (!qEnvironmentVariableIsEmpty("ORVANE_TEST_ROOT"))
            removeTask();
    }

    // From nothing: the delete finds no task, the create registers ours.
    void addRegistersTask() {
        ToolLog log;
        LineCapture capture;
        QVERIFY2(autorunTask("add", log.runner()) == 0, qPrintable(report(log, capture)));
        QVERIFY2(log.statuses() == (QList<int>{1, 0}), qPrintable(report(log, capture)));
        QVERIFY2(QFile::exists(taskFilePath()), qPrintable(report(log, capture)));

        // The encoding the tool accepted: UTF-16 LE with its byte order mark and declaration.
        const QByteArray definition = readAll(taskDefinitionPath());
        QVERIFY2(definition.startsWith("\xFF\xFE<\0?\0x\0m\0l\0"_qba),
                 qPrintable(taskDefinitionPath()));
        QVERIFY(QString::fromUtf16(reinterpret_cast<const char16_t*>(definition.constData() + 2),
                                   (definition.size() - 2) / 2)
                    .startsWith(R"(<?xml version="1.0" encoding="UTF-16"?>)"));
        // The tool keeps no command, so the one handed to it is read from our definition.
        QString error;
        const auto handed = readXml(definition, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(textAt(handed, "Task/Actions/Exec/Command"),
                 QDir::toNativeSeparators(executableFilePath()));
        QCOMPARE(textAt(handed, "Task/Triggers/LogonTrigger/UserId"), currentAccount());
        verifyStoredTask();
        QCOMPARE(capture.lines(), QStringList());
    }

    // The second "add" deletes the first one's task and registers it again.
    void addTwiceReplacesTask() {
        ToolLog first;
        QCOMPARE(autorunTask("add", first.runner()), 0);
        ToolLog second;
        LineCapture capture;
        QVERIFY2(autorunTask("add", second.runner()) == 0, qPrintable(report(second, capture)));
        QVERIFY2(second.statuses() == (QList<int>{0, 0}), qPrintable(report(second, capture)));
        QVERIFY(QFile::exists(taskFilePath()));
        verifyStoredTask();
    }

    void removeDeletesTask() {
        ToolLog log;
        LineCapture capture;
        QVERIFY2(autorunTask("add", log.runner()) == 0, qPrintable(report(log, capture)));
        QVERIFY2(autorunTask("remove", log.runner()) == 0, qPrintable(report(log, capture)));
        QVERIFY2(!QFile::exists(taskFilePath()), qPrintable(report(log, capture)));
        QVERIFY2(log.statuses() == (QList<int>{1, 0, 0}), qPrintable(report(log, capture)));
        // No task any more: the tool's failure status, also for an action other than "remove".
        QVERIFY(autorunTask("anything") != 0);
    }

    // The definition's path reaches the tool intact, whatever characters it holds.
    void definitionPathWithSpecialCharacters() {
        const QString definition =
            _dir.filePath(QStringLiteral("R\u00e4ume & \u03a9 (1)/task.xml"));
        ToolLog log;
        LineCapture capture;
        QVERIFY2(::registerTask(QDir::toNativeSeparators(executableFilePath()), currentAccount(),
                                resourcePath(TEMPLATE), definition, log.runner()) == 0,
                 qPrintable(report(log, capture)));
        QVERIFY(QFile::exists(definition));
        QVERIFY2(QFile::exists(taskFilePath()), qPrintable(report(log, capture)));
        verifyStoredTask();
    }

    // Nothing is written and no tool is started: the runner that would start it records none.
    void notExecutable_data() {
        QTest::addColumn<QString>("exePath");
        const QString exe = QDir::toNativeSeparators(executableFilePath());
        QTest::newRow("no extension") << exe.chopped(4);
        QTest::newRow("capital .EXE") << exe.chopped(4) + QStringLiteral(".EXE");
        QTest::newRow(".exe inside") << exe + QStringLiteral(".bat");
    }
    void notExecutable() {
        QFETCH(QString, exePath);
        const QString definition = _dir.filePath(QTest::currentDataTag() + QStringLiteral(".xml"));
        ToolLog log;
        QCOMPARE(::registerTask(exePath, currentAccount(), resourcePath(TEMPLATE), definition,
                                log.runner()),
                 AUTORUN_NOT_EXECUTABLE);
        QVERIFY2(log.isEmpty(), qPrintable(log.text()));
        QVERIFY(!QFile::exists(definition));
        QVERIFY(!QFile::exists(taskFilePath()));
    }

    void consoleTool_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("printed"); // the one diagnostic line starts so, if any
        const QString helper =
            QCoreApplication::applicationDirPath() + QStringLiteral("/tst_autorun_helper.exe");
        const QString native = QDir::toNativeSeparators(helper);
        QTest::newRow("exit status") << helper << QStringList{"status", "7"} << 30000 << 7 << ""
                                     << "";
        QTest::newRow("non-ASCII output")
            << helper << QStringList{"oem"} << 30000 << 1
            << QStringLiteral("FEHLER: Gr\u00f6\u00dfe \u00fcber 5 \u00b0C\r\n") << "";
        // A question to the user, such as "replace the task (Y/N)?", is not left waiting.
        QTest::newRow("reads its input") << helper << QStringList{"input"} << 30000 << 3 << ""
                                         << "";
        QTest::newRow("never ends") << helper << QStringList{"hang"} << 300 << CONSOLE_TOOL_NOT_RUN
                                    << "" << native + " did not finish within 300 ms";
        const QString missing = _dir.filePath("missing.exe");
        QTest::newRow("cannot start")
            << missing << QStringList{} << 30000 << CONSOLE_TOOL_NOT_RUN << ""
            << "Could not run " + QDir::toNativeSeparators(missing);
    }
    void consoleTool() {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QFETCH(int, timeoutMs);
        QFETCH(int, status);
        QFETCH(QString, output);
        QFETCH(QString, printed);
        LineCapture capture;
        QString answered;
        QCOMPARE(runConsoleTool(program, arguments, timeoutMs, &answered), status);
        QCOMPARE(answered, output);
        if (printed.isEmpty()) {
            QCOMPARE(capture.lines(), QStringList());
        } else {
            QCOMPARE(capture.lines().size(), 1);
            QVERIFY2(capture.lines()[0].startsWith(printed), qPrintable(capture.lines()[0]));
        }
    }
};

QTEST_GUILESS_MAIN(tst_AutorunSchtasks)
#include "tst_autorun_schtasks_win.moc"
