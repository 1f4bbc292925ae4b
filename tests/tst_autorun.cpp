// The registration logic of both platforms, run everywhere: templates, escaping, the task
// definition file and the order of the Task Scheduler's commands.
#include "Autorun.h"
#include "diagnostic_capture.h"
#include "xml_paths.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString TASK_TEMPLATE = QStringLiteral(ORVANE_RESOURCES "/orvane_task.xml");

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString fromUtf16LE(QByteArray bytes) {
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()),
                              bytes.size() / 2);
}

} // namespace

class tst_Autorun : public QObject {
    Q_OBJECT

    QTemporaryDir _dir;

private slots:
    void xmlEscaping_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("escaped");
        QTest::newRow("plain") << "C:\\Apps\\orvane.exe"
                               << "C:\\Apps\\orvane.exe";
        QTest::newRow("ampersand") << "C:\\A&B\\o.exe"
                                   << "C:\\A&amp;B\\o.exe";
        QTest::newRow("all five") << "&<>\"'"
                                  << "&amp;&lt;&gt;&quot;&apos;";
        QTest::newRow("already escaped") << "&amp;"
                                         << "&amp;amp;";
    }
    void xmlEscaping() {
        QFETCH(QString, text);
        QFETCH(QString, escaped);
        QCOMPARE(xmlEscaped(text), escaped);
    }

    void taskTemplateFilling_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("filled");
        QTest::newRow("two placeholders")
            << "<a><!--EXE_FILE_PATH--></a><b><!--EXE_FILE_PATH--></b>"
            << "<a>C:\\R&amp;D\\o.exe</a><b>C:\\R&amp;D\\o.exe</b>";
        QTest::newRow("none") << "<a>fixed</a>"
                              << "<a>fixed</a>";
        QTest::newRow("user") << "<u><!--USER_ID--></u>"
                              << "<u>PC\\Ann &lt;A&gt;</u>";
    }
    void taskTemplateFilling() {
        QFETCH(QString, text);
        QFETCH(QString, filled);
        QCOMPARE(fillTaskTemplate(text, "C:\\R&D\\o.exe", "PC\\Ann <A>"), filled);
    }

    // Each Exec argument as the file must hold it: argument quoting inside, the string
    // value's own backslash escapes outside.
    void desktopExecQuoting_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("value");
        QTest::newRow("plain") << "/opt/orvane/orvane"
                               << "/opt/orvane/orvane";
        QTest::newRow("space") << "/opt/my apps/orvane"
                               << R"("/opt/my apps/orvane")";
        QTest::newRow("double quote") << "/opt/a\"b/o"
                                      << "\"/opt/a\\\\\"b/o\"";
        QTest::newRow("single quote") << "/opt/a'b/o"
                                      << "\"/opt/a'b/o\"";
        QTest::newRow("backslash") << R"(/opt/a\b/o)"
                                   << R"("/opt/a\\\\b/o")";
        QTest::newRow("dollar") << "/opt/$HOME/o"
                                << R"("/opt/\\$HOME/o")";
        QTest::newRow("backtick") << "/opt/`id`/o"
                                  << R"("/opt/\\`id\\`/o")";
        QTest::newRow("percent") << "/opt/100%f/o"
                                 << "/opt/100%%f/o";
        QTest::newRow("percent, quoted") << "/opt/a b%u/o"
                                         << R"("/opt/a b%%u/o")";
        QTest::newRow("newline") << "/opt/a\nExec=x/o"
                                 << R"("/opt/a\nExec=x/o")";
    }
    void desktopExecQuoting() {
        QFETCH(QString, path);
        QFETCH(QString, value);
        QCOMPARE(desktopExecArgument(path), value);
        QCOMPARE(fillAutostartTemplate("Exec=<!--EXE_FILE_PATH--> --minimized", path),
                 "Exec=" + value + " --minimized");
    }

    void schtasksArguments() {
        QCOMPARE(schtasksDeleteArguments(), QStringList({"/delete", "/tn", "ORVANE", "/f"}));
        QCOMPARE(schtasksCreateArguments("C:\\Users\\A & B\\task.xml"),
                 QStringList({"/create", "/xml", "C:\\Users\\A & B\\task.xml", "/tn", "ORVANE"}));
    }

    // The shipped Windows template, read as the Task Scheduler's XML.
    void taskTemplate() {
        QString error;
        const auto xml = readXml(readAll(TASK_TEMPLATE), &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(textAt(xml, "Task/Actions/Exec/Command#comment"), "EXE_FILE_PATH");
        QCOMPARE(textAt(xml, "Task/Actions/Exec/Arguments"), "--minimized");
        QCOMPARE(textAt(xml, "Task/Triggers/LogonTrigger/Enabled"), "true");
        QCOMPARE(textAt(xml, "Task/Triggers/LogonTrigger/UserId#comment"), "USER_ID");
        QCOMPARE(textAt(xml, "Task/Principals/Principal/RunLevel"), "HighestAvailable");
        QCOMPARE(textAt(xml, "Task/Principals/Principal/LogonType"), "InteractiveToken");
        QCOMPARE(textAt(xml, "Task/Settings/ExecutionTimeLimit"), "PT0S");
        QCOMPARE(textAt(xml, "Task/Settings/DisallowStartIfOnBatteries"), "false");
        QCOMPARE(textAt(xml, "Task/Settings/StopIfGoingOnBatteries"), "false");
        QCOMPARE(textAt(xml, "Task/Settings/MultipleInstancesPolicy"), "IgnoreNew");
        QCOMPARE(textAt(xml, "Task/Settings/Enabled"), "true");
    }

    // The Windows registration with a recording stand-in for schtasks.
    void registerTask_data() {
        QTest::addColumn<QString>("exePath");
        QTest::addColumn<QList<int>>("statuses"); // delete, create
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("runs");
        QTest::newRow("registered") << "C:\\Apps\\orvane.exe" << QList<int>{0, 0} << 0 << 2;
        QTest::newRow("XML-special path")
            << "C:\\R&D <x> \"q\" 'a'\\orvane.exe" << QList<int>{0, 0} << 0 << 2;
        QTest::newRow("no task to delete") << "C:\\orvane.exe" << QList<int>{1, 0} << 0 << 2;
        QTest::newRow("create refused") << "C:\\orvane.exe" << QList<int>{0, 5} << 5 << 2;
        QTest::newRow("capital .EXE") << "C:\\Apps\\ORVANE.EXE" << QList<int>{} << -100 << 0;
        QTest::newRow("no extension") << "C:\\Apps\\orvane" << QList<int>{} << -100 << 0;
    }
    void registerTask() {
        QFETCH(QString, exePath);
        QFETCH(QList<int>, statuses);
        QFETCH(int, result);
        QFETCH(int, runs);

        const QString definition =
            _dir.filePath(QStringLiteral("%1/task.xml").arg(QTest::currentDataTag()));
        QList<QStringList> calls;
        const auto runner = [&](const QStringList& arguments) {
            calls.append(arguments);
            return statuses.value(calls.size() - 1, -99);
        };
        const QByteArray shipped = readAll(TASK_TEMPLATE);

        QCOMPARE(::registerTask(exePath, "PC\\Ann", TASK_TEMPLATE, definition, runner), result);
        QCOMPARE(readAll(TASK_TEMPLATE), shipped);
        QCOMPARE(calls.size(), runs);
        if (runs == 0) {
            QVERIFY(!QFile::exists(definition));
            return;
        }
        QCOMPARE(calls[0], schtasksDeleteArguments());
        QCOMPARE(calls[1], schtasksCreateArguments(QDir::toNativeSeparators(definition)));

        const QByteArray bytes = readAll(definition);
        QVERIFY(bytes.startsWith("\xFF\xFE<\0?\0x\0m\0l\0"_qba));
        QVERIFY(fromUtf16LE(bytes.mid(2)).startsWith(R"(<?xml version="1.0" encoding="UTF-16"?>)"));
        QString error;
        const auto xml = readXml(bytes, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(textAt(xml, "Task/Actions/Exec/Command"), exePath);
        QCOMPARE(textAt(xml, "Task/Triggers/LogonTrigger/UserId"), "PC\\Ann");
        QCOMPARE(textAt(xml, "Task/Actions/Exec/Arguments"), "--minimized");
    }

    void templateWithoutPlaceholderRegisteredAsIs() {
        const QString templ = _dir.filePath("fixed.xml");
        QFile file(templ);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("<Task><Actions><Exec><Command>C:\\old.exe</Command></Exec></Actions></Task>\n");
        file.close();
        const QString definition = _dir.filePath("fixed-task.xml");
        QCOMPARE(::registerTask("C:\\new.exe", "PC\\Ann", templ, definition,
                                [](const QStringList&) { return 0; }),
                 0);
        QCOMPARE(fromUtf16LE(readAll(definition).mid(2)),
                 R"(<?xml version="1.0" encoding="UTF-16"?><Task><Actions><Exec><Command>)"
                 R"(C:\old.exe</Command></Exec></Actions></Task>)"
                 "\n");
    }

    void unusableTemplate_data() {
        QTest::addColumn<QString>("templatePath");
        QTest::addColumn<QString>("definitionPath");
        QTest::addColumn<QString>("named");
        const QString missing = _dir.filePath("missing/orvane_task.xml");
        QTest::newRow("template unreadable") << missing << _dir.filePath("t1.xml") << missing;
        // A regular file where the definition's directory belongs.
        const QString blocked = _dir.filePath("blocked/task.xml");
        QFile(_dir.filePath("blocked")).open(QIODevice::WriteOnly);
        QTest::newRow("definition unwritable") << TASK_TEMPLATE << blocked << blocked;
    }
    void unusableTemplate() {
        QFETCH(QString, templatePath);
        QFETCH(QString, definitionPath);
        QFETCH(QString, named);
        LineCapture capture;
        int runs = 0;
        QCOMPARE(::registerTask("C:\\orvane.exe", "PC\\Ann", templatePath, definitionPath,
                                [&runs](const QStringList&) { return ++runs, 0; }),
                 AUTORUN_TEMPLATE_UNUSABLE);
        QCOMPARE(runs, 0);
        QCOMPARE(capture.lines().size(), 1);
        QVERIFY2(capture.lines()[0].contains(QDir::toNativeSeparators(named)),
                 qPrintable(capture.lines()[0]));
        QVERIFY2(!capture.lines()[0].endsWith(named + ": "), qPrintable(capture.lines()[0]));
    }

    void unregisterTaskRunsDelete() {
        QList<QStringList> calls;
        QCOMPARE(::unregisterTask([&calls](const QStringList& arguments) {
                     calls.append(arguments);
                     return 1;
                 }),
                 1);
        QCOMPARE(calls, QList<QStringList>{schtasksDeleteArguments()});
    }
};

QTEST_GUILESS_MAIN(tst_Autorun)
#include "tst_autorun.moc"
