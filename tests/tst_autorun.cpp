// SPDX-License-Identifier: GPL-3.0-or-later
// The registration logic of both platforms, run everywhere: templates, escaping, the task
// definition and the order of the Windows registration's steps.
#include "Autorun.h"
#include "diagnostic_capture.h"
#include "xml_paths.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// ORVANE_RESOURCES must be a string literal, since the compiler joins it to the file name. The
// tests read the template in place, not a copy.
const QString TASK_TEMPLATE = QStringLiteral(ORVANE_RESOURCES "/orvane_task.xml");

// A file that cannot be opened gives an empty array, just like an empty file. taskTemplate() still
// notices, because parsing nothing ends in an XML error.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Qt Test runs a slot once for each row of the _data() slot named after it. The tests build up
// from escaping and template filling to the whole registration, where callbacks record what the
// system would have been asked to do. Several slots share their name with the function they test,
// so the calls inside need the leading :: to reach it.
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
        // The ampersand has to be handled before the other characters or in the same pass;
        // otherwise the one in a fresh &lt; would be escaped again.
        QTest::newRow("all five") << "&<>\"'"
                                  << "&amp;&lt;&gt;&quot;&apos;";
        // Input counts as plain text even if it looks escaped, so a value must pass through
        // xmlEscaped() exactly once.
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
    // The path and the account are fixed for all rows and handed over raw; the escaping happens
    // during filling, so callers must not escape them first.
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
        // Two layers: argument quoting turns the quote into \", then the string value's escaping
        // doubles that backslash, giving \\" in the file.
        QTest::newRow("double quote") << "/opt/a\"b/o"
                                      << "\"/opt/a\\\\\"b/o\"";
        // A single quote needs the surrounding double quotes but no backslash.
        QTest::newRow("single quote") << "/opt/a'b/o"
                                      << "\"/opt/a'b/o\"";
        // One backslash becomes two by argument quoting and four by the string escaping.
        QTest::newRow("backslash") << R"(/opt/a\b/o)"
                                   << R"("/opt/a\\\\b/o")";
        QTest::newRow("dollar") << "/opt/$HOME/o"
                                << R"("/opt/\\$HOME/o")";
        QTest::newRow("backtick") << "/opt/`id`/o"
                                  << R"("/opt/\\`id\\`/o")";
        // A percent sign starts a field code in an Exec line, so it is doubled. That alone does
        // not call for quotes.
        QTest::newRow("percent") << "/opt/100%f/o"
                                 << "/opt/100%%f/o";
        QTest::newRow("percent, quoted") << "/opt/a b%u/o"
                                         << R"("/opt/a b%%u/o")";
        // The raw literal holds a backslash and an n, not a line break. A real one would end the
        // Exec line and let the rest of the path be read as a key of its own.
        QTest::newRow("newline") << "/opt/a\nExec=x/o"
                                 << R"("/opt/a\nExec=x/o")";
    }
    void desktopExecQuoting() {
        QFETCH(QString, path);
        QFETCH(QString, value);
        QCOMPARE(desktopExecArgument(path), value);
        // The same value must arrive inside a whole line, with the text around the placeholder
        // unchanged.
        QCOMPARE(fillAutostartTemplate("Exec=<!--EXE_FILE_PATH--> --minimized", path),
                 "Exec=" + value + " --minimized");
    }

    // The shipped Windows template, read as the Task Scheduler's XML.
    void taskTemplate() {
        QString error;
        const auto xml = readXml(readAll(TASK_TEMPLATE), &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // The placeholders are XML comments, so the unfilled template is well-formed and can be
        // parsed here. Renaming one breaks the filling, which looks for its exact text.
        QCOMPARE(textAt(xml, "Task/Actions/Exec/Command#comment"), "EXE_FILE_PATH");
        QCOMPARE(textAt(xml, "Task/Actions/Exec/Arguments"), "--minimized");
        QCOMPARE(textAt(xml, "Task/Triggers/LogonTrigger/Enabled"), "true");
        QCOMPARE(textAt(xml, "Task/Triggers/LogonTrigger/UserId#comment"), "USER_ID");
        // Takes the highest rights the user has: elevated for an administrator, ordinary for a
        // standard user.
        QCOMPARE(textAt(xml, "Task/Principals/Principal/RunLevel"), "HighestAvailable");
        QCOMPARE(textAt(xml, "Task/Principals/Principal/LogonType"), "InteractiveToken");
        // A zero duration means no time limit. Without this element the Task Scheduler would stop
        // the program after its default of three days.
        QCOMPARE(textAt(xml, "Task/Settings/ExecutionTimeLimit"), "PT0S");
        // Both battery settings default to true in the Task Scheduler, so they must be spelled out
        // for a laptop running unplugged.
        QCOMPARE(textAt(xml, "Task/Settings/DisallowStartIfOnBatteries"), "false");
        QCOMPARE(textAt(xml, "Task/Settings/StopIfGoingOnBatteries"), "false");
        QCOMPARE(textAt(xml, "Task/Settings/MultipleInstancesPolicy"), "IgnoreNew");
        QCOMPARE(textAt(xml, "Task/Settings/Enabled"), "true");
    }

    // The definition is handed over as UTF-16 text, so an encoding declared for the file's bytes
    // must give way. The rows cover a declaration to replace, one behind blanks and none at all.
    void definitionDeclaresUtf16_data() {
        QTest::addColumn<QString>("xml");
        QTest::newRow("UTF-8 declaration") << R"(<?xml version="1.0" encoding="UTF-8"?>
<Task/>)";
        QTest::newRow("after blanks") << "\n  <?xml version='1.0'?><Task/>";
        QTest::newRow("none") << "<Task/>";
    }
    void definitionDeclaresUtf16() {
        QFETCH(QString, xml);
        const QString handed = taskDefinitionXml(xml);
        QVERIFY2(handed.startsWith(R"(<?xml version="1.0" encoding="UTF-16"?>)"),
                 qPrintable(handed));
        // An old declaration left behind the new one would make the XML malformed, as it may stand
        // only at the very start.
        QCOMPARE(handed.count(QStringLiteral("<?xml")), 1);
        QVERIFY(handed.trimmed().endsWith(QStringLiteral("<Task/>")));
    }

    // The Windows registration with a recording stand-in for the system.
    void addLogonTask_data() {
        QTest::addColumn<QString>("exePath");
        QTest::addColumn<QString>("replaceable"); // why, or empty
        QTest::addColumn<int>("registerStatus");
        QTest::addColumn<int>("result");
        // The last two columns tell how far the call gets: a wrong extension stops it before the
        // access check, a replaceable executable after the check, and otherwise the definition is
        // handed over, even if registering then fails.
        QTest::addColumn<bool>("checked");
        QTest::addColumn<bool>("registered");
        QTest::newRow("registered") << "C:\\Apps\\orvane.exe"
                                    << "" << 0 << 0 << true << true;
        // Holds all five characters that xmlEscaped() replaces, so the path must survive escaping
        // and parsing unchanged.
        QTest::newRow("XML-special path") << "C:\\R&D <x> \"q\" 'a'\\orvane.exe"
                                          << "" << 0 << 0 << true << true;
        // The scheduler's HRESULT, e.g. access denied.
        QTest::newRow("registration refused")
            << "C:\\orvane.exe"
            << "" << int(0x80070005) << int(0x80070005) << true << true;
        QTest::newRow("replaceable") << "C:\\Tools\\orvane.exe"
                                     << "BUILTIN\\Users may change C:\\Tools" << 0
                                     << AUTORUN_EXECUTABLE_REPLACEABLE << true << false;
        // The extension is compared with case, so .EXE is refused like a missing extension.
        QTest::newRow("capital .EXE") << "C:\\Apps\\ORVANE.EXE"
                                      << "" << 0 << AUTORUN_NOT_EXECUTABLE << false << false;
        QTest::newRow("no extension") << "C:\\Apps\\orvane"
                                      << "" << 0 << AUTORUN_NOT_EXECUTABLE << false << false;
    }
    void addLogonTask() {
        QFETCH(QString, exePath);
        QFETCH(QString, replaceable);
        QFETCH(int, registerStatus);
        QFETCH(int, result);
        QFETCH(bool, checked);
        QFETCH(bool, registered);

        QStringList checks;
        QStringList definitions;
        const LogonTaskHost host{[&](const QString& exe) {
                                     checks << exe;
                                     return replaceable;
                                 },
                                 [&](const QString& xml) {
                                     definitions << xml;
                                     return registerStatus;
                                 }};
        const QByteArray shipped = readAll(TASK_TEMPLATE);
        // Must exist before the call to catch the line it reports.
        LineCapture capture;

        QCOMPARE(::addLogonTask(exePath, "PC\\Ann", TASK_TEMPLATE, host), result);
        // Filling works on text in memory; the shipped template must keep its placeholders for the
        // next registration.
        QCOMPARE(readAll(TASK_TEMPLATE), shipped);
        QCOMPARE(checks, checked ? QStringList{exePath} : QStringList());
        QCOMPARE(definitions.size(), registered ? 1 : 0);
        if (!replaceable.isEmpty())
            QCOMPARE(capture.lines(), QStringList{"Refusing to register the log-on task for " +
                                                  exePath + ": " + replaceable});
        // A refused registration goes on, since its definition was still handed over and must be
        // correct.
        if (!registered)
            return;

        QVERIFY(definitions[0].startsWith(R"(<?xml version="1.0" encoding="UTF-16"?>)"));
        QString error;
        // Parsed from text, so the declared UTF-16 is not applied to bytes. The parser resolves
        // the entities, which is why the plain path is expected below.
        const auto xml = readXml(definitions[0], &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(textAt(xml, "Task/Actions/Exec/Command"), exePath);
        QCOMPARE(textAt(xml, "Task/Triggers/LogonTrigger/UserId"), "PC\\Ann");
        QCOMPARE(textAt(xml, "Task/Actions/Exec/Arguments"), "--minimized");
    }

    // A template without placeholders is no error: its own command stays, and the path passed in
    // goes unused.
    void templateWithoutPlaceholderRegisteredAsIs() {
        const QString templ = _dir.filePath("fixed.xml");
        QFile file(templ);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("<Task><Actions><Exec><Command>C:\\old.exe</Command></Exec></Actions></Task>\n");
        file.close();
        QString handed;
        QCOMPARE(::addLogonTask("C:\\new.exe", "PC\\Ann", templ,
                                {[](const QString&) { return QString(); },
                                 [&handed](const QString& xml) { return handed = xml, 0; }}),
                 0);
        // The new declaration goes directly before the root element, and the final line break is
        // kept.
        QCOMPARE(handed, R"(<?xml version="1.0" encoding="UTF-16"?><Task><Actions><Exec><Command>)"
                         R"(C:\old.exe</Command></Exec></Actions></Task>)"
                         "\n");
    }

    void unusableTemplate_data() {
        QTest::addColumn<QString>("templatePath");
        QTest::addColumn<QString>("userId");
        // The folder is never created, so opening the template fails.
        const QString missing = _dir.filePath("missing/orvane_task.xml");
        QTest::newRow("template unreadable") << missing << "PC\\Ann";
        // The template is good here; the empty account alone must stop the registration.
        QTest::newRow("account unknown") << TASK_TEMPLATE << "";
    }
    void unusableTemplate() {
        QFETCH(QString, templatePath);
        QFETCH(QString, userId);
        LineCapture capture;
        int registrations = 0;
        QCOMPARE(::addLogonTask("C:\\orvane.exe", userId, templatePath,
                                {[](const QString&) { return QString(); },
                                 [&registrations](const QString&) { return ++registrations, 0; }}),
                 AUTORUN_TEMPLATE_UNUSABLE);
        QCOMPARE(registrations, 0);
        // Exactly one line is reported, and it names the template with native separators even when
        // the account is what is lacking.
        QCOMPARE(capture.lines().size(), 1);
        QVERIFY2(capture.lines()[0].contains(QDir::toNativeSeparators(templatePath)),
                 qPrintable(capture.lines()[0]));
    }
};

QTEST_GUILESS_MAIN(tst_Autorun)
#include "tst_autorun.moc"
