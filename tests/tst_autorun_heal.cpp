// SPDX-License-Identifier: GPL-3.0-or-later
// The start-up repair of a log-on entry, run everywhere: when it rewrites the entry, what it
// says, and how the entries' commands are read back.
#include "Autorun.h"
#include "AutorunHeal.h"
#include "diagnostic_capture.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Checks how a log-on entry is repaired at start-up, with every system access replaced by
// callbacks or plain strings, so no real entry is touched. The first tests drive the decision: a
// fake host says what is registered, whether it still exists and whether the running executable
// may be registered, and records what it is asked to do. The others cover the text the decision
// rests on, Linux desktop entries and Task Scheduler XML: the program is read out, replaced in
// place, and read back from the filled templates in the resource folder.
const QString RUNNING = QStringLiteral("C:\\Program Files\\Orvane\\orvane.exe");

} // namespace

// Qt Test pairs each function with the one of the same name ending in _data: that one runs first
// and fills a table, then the test runs once per row. A column's name and type must match the
// QFETCH that reads it, and a row's values must follow the order of the addColumn calls, or the
// run aborts or reads the wrong cell.
class tst_AutorunHeal : public QObject {
    Q_OBJECT

private slots:
    void heal_data() {
        QTest::addColumn<std::optional<QString>>("registered");
        QTest::addColumn<Qt::CaseSensitivity>("pathCase");
        QTest::addColumn<bool>("registeredExists");
        QTest::addColumn<QString>("replaceableBecause");
        QTest::addColumn<int>("repointStatus");
        // Says whether the repoint callback is called, not whether it succeeds, so rows with a
        // failing status still hold true here.
        QTest::addColumn<bool>("repointed");
        QTest::addColumn<QStringList>("lines");
        const QString old = QStringLiteral("D:\\Old\\orvane.exe");
        const QString updated = "Autorun updated: " + old + " -> " + RUNNING;
        // No value at all means no entry exists, while "names none" below holds an empty string:
        // an entry that exists but gives no program. Neither is repointed, even though the file
        // check would answer false for both.
        QTest::newRow("no entry") << std::optional<QString>() << Qt::CaseInsensitive << false << ""
                                  << 0 << false << QStringList();
        QTest::newRow("this executable") << std::optional(RUNNING) << Qt::CaseSensitive << true
                                         << "" << 0 << false << QStringList();
        // The upper-cased path equals RUNNING only under a case-insensitive comparison. The same
        // text under Qt::CaseSensitive, further down, stands for a different file, and its fate
        // then depends on whether that file exists.
        QTest::newRow("other case, same file")
            << std::optional(RUNNING.toUpper()) << Qt::CaseInsensitive << true << "" << 0 << false
            << QStringList();
        QTest::newRow("names none") << std::optional(QString()) << Qt::CaseInsensitive << false
                                    << "" << 0 << false << QStringList();
        // The user's registered copy stays registered while it exists, whichever copy runs.
        QTest::newRow("another executable, present") << std::optional(old) << Qt::CaseInsensitive
                                                     << true << "" << 0 << false << QStringList();
        QTest::newRow("other case, other file, present")
            << std::optional(RUNNING.toUpper()) << Qt::CaseSensitive << true << "" << 0 << false
            << QStringList();
        QTest::newRow("another executable, gone")
            << std::optional(old) << Qt::CaseInsensitive << false << "" << 0 << true
            << QStringList{updated};
        // With a case-sensitive comparison the upper-cased path is a different program, and as it
        // is gone the entry is rewritten. The message shows both spellings, the old one exactly as
        // registered.
        QTest::newRow("other case, other file, gone")
            << std::optional(RUNNING.toUpper()) << Qt::CaseSensitive << false << "" << 0 << true
            << QStringList{"Autorun updated: " + RUNNING.toUpper() + " -> " + RUNNING};
        // The registration reports its own failure; nothing claims an update.
        QTest::newRow("registration fails") << std::optional(old) << Qt::CaseInsensitive << false
                                            << "" << 1 << true << QStringList();
        // The attempt is made and refused by its status, so repointed is true but the line says
        // the entry was left. AUTORUN_NOT_EXECUTABLE thus gets its own message, unlike the plain
        // failure 1 above, which adds none.
        QTest::newRow("not an executable")
            << std::optional(old) << Qt::CaseInsensitive << false << "" << AUTORUN_NOT_EXECUTABLE
            << true
            << QStringList{"Autorun left as it is: it starts " + old + ", and " + RUNNING +
                           " is not an executable that can be registered"};
        // A non-empty reason stops the repair before repoint is called, hence false with an unused
        // status of 0. The reason is placed word for word after "because" in the message.
        QTest::newRow("replaceable executable")
            << std::optional(old) << Qt::CaseInsensitive << false << "PC\\Ann may change " + RUNNING
            << 0 << false
            << QStringList{"Autorun left as it is: it starts " + old + ", and " + RUNNING +
                           " is not registered in its place because PC\\Ann may change " + RUNNING};
    }
    void heal() {
        QFETCH(std::optional<QString>, registered);
        QFETCH(Qt::CaseSensitivity, pathCase);
        QFETCH(bool, registeredExists);
        QFETCH(QString, replaceableBecause);
        QFETCH(int, repointStatus);
        QFETCH(bool, repointed);
        QFETCH(QStringList, lines);
        QStringList looked;
        QStringList checked;
        QStringList pointedAt;
        // The members are filled by position: registered path, file check, replaceable check,
        // repoint, then case sensitivity. Swapping the two callbacks that take a path and return
        // different types would not compile, but a change to the struct's order needs the same
        // change here. The lambdas capture locals by reference, so the host must not outlive this
        // function.
        const LogonEntryHost host{[&] { return registered; },
                                  [&](const QString& path) {
                                      looked << path;
                                      return registeredExists;
                                  },
                                  [&](const QString& exe) {
                                      checked << exe;
                                      return replaceableBecause;
                                  },
                                  [&](const QString& exe) {
                                      pointedAt << exe;
                                      return repointStatus;
                                  },
                                  pathCase};
        LineCapture capture;
        healLogonEntry(RUNNING, host);
        // Comparing whole lists also proves the number of calls: a second repoint, or one with
        // another path, fails the row.
        QCOMPARE(pointedAt, repointed ? QStringList{RUNNING} : QStringList());
        QCOMPARE(capture.lines(), lines);
        // Only the registered executable is looked for, and only the one about to be
        // registered is checked.
        for (const QString& path : looked)
            QCOMPARE(path, *registered);
        // The check may be skipped when nothing is to be registered, so an empty list passes. Once
        // it is made, it must be made exactly once and for RUNNING. The loop above is laxer and
        // accepts repeated look-ups; it dereferences registered only if a look-up took place.
        if (!checked.isEmpty())
            QCOMPARE(checked, QStringList{RUNNING});
    }

    // The decision on real files: a registered path that is gone, a folder, or a file that
    // cannot be run is healed; a runnable one is not.
    void needsRepointingOnFiles() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString runnable = dir.filePath("runnable.exe");
        const QString plain = dir.filePath("plain.exe");
        for (const QString& path : {runnable, plain}) {
            // Opening for writing creates an empty file, and the destructor closes it at the end
            // of each round. With no content in either file, the answers below can rest only on
            // name, type and permissions.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        // setPermissions replaces the whole set, so read and write are listed again beside the
        // execute bits. The other file keeps its creation mode, which has no execute bit.
        QVERIFY(QFile::setPermissions(runnable, QFile::ReadOwner | QFile::WriteOwner |
                                                    QFile::ExeOwner | QFile::ExeUser));
        // Only the file check is supplied, so entryNeedsRepointing has to decide without asking
        // the host for the entry, the replaceable check or the repointing.
        LogonEntryHost host;
        host.isExecutableFile = isExecutableFile;
        QVERIFY(!entryNeedsRepointing(runnable, RUNNING, host));
        QVERIFY(entryNeedsRepointing(dir.filePath("gone.exe"), RUNNING, host));
        // The folder does exist, so a check for mere existence would wrongly keep this entry.
        QVERIFY(entryNeedsRepointing(dir.path(), RUNNING, host));
#ifndef Q_OS_WIN // Windows runs a file by its name, not by a permission bit
        QVERIFY(entryNeedsRepointing(plain, RUNNING, host));
#endif
    }

    // The entry keeps every other line byte for byte, the disabled state among them, and the
    // arguments of its command.
    void autostartEntryRepointed_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        // Ends with a second group that has its own Exec line. It must come through unchanged,
        // which shows that only the Exec of [Desktop Entry] is replaced.
        const QString rest = QStringLiteral("Hidden=true\nX-GNOME-Autostart-enabled=false\n"
                                            "X-User=kept\n[Desktop Action x]\nExec=/other\n");
        QTest::newRow("disabled, user's keys")
            << "[Desktop Entry]\nType=Application\nExec=/old/orvane --minimized\n" + rest
            << "[Desktop Entry]\nType=Application\nExec=\"/my apps/orvane\" --minimized\n" + rest;
        // After the C++ escapes the old program reads /old\sdir/orvane, where \s stands for a
        // space, and the argument holds four backslashes. The argument, the spaces around "=" and
        // the two trailing spaces must survive as they are: decoding the value and encoding it
        // again could change them.
        QTest::newRow("quoted, escaped arguments")
            << "[Desktop Entry]\nExec = \"/old\\sdir/orvane\" --minimized \"a\\\\\\\\b\"  "
               "\nHidden=true"
            << "[Desktop Entry]\nExec = \"/my apps/orvane\" --minimized \"a\\\\\\\\b\"  "
               "\nHidden=true";
        QTest::newRow("no arguments") << "[Desktop Entry]\nExec=/old/orvane\n"
                                      << "[Desktop Entry]\nExec=\"/my apps/orvane\"\n";
        // Without an Exec line there is nothing to repoint, and the result is an empty string
        // rather than the unchanged text. The test therefore skips reading the program back for
        // this row.
        QTest::newRow("no Exec") << "[Desktop Entry]\nType=Application\n"
                                 << "";
    }
    void autostartEntryRepointed() {
        QFETCH(QString, before);
        QFETCH(QString, after);
        const QString repointed = withAutostartProgram(before, "/my apps/orvane");
        QCOMPARE(repointed, after);
        if (!after.isEmpty())
            QCOMPARE(autostartProgram(repointed), "/my apps/orvane");
    }

    // A definition as the Task Scheduler gives one back (UTF-16 declaration, the schema's
    // namespace, Settings/Enabled false once the user disabled the task): only the command
    // changes, escaped, and the scheduler is handed the rest as it was.
    void logonTaskRepointed() {
        // Two Enabled elements with opposite values: the trigger's is true, the one under Settings
        // is false. Both have to be handed on as they are, or the repair would switch a disabled
        // task back on.
        const QString disabled = QStringLiteral(
            "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n"
            "<Task version=\"1.2\" "
            "xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">\r\n"
            "  <Triggers><LogonTrigger><Enabled>true</Enabled><Delay>PT30S</Delay>"
            "<UserId>PC\\Ann</UserId></LogonTrigger></Triggers>\r\n"
            "  <Settings><Enabled>false</Enabled><Priority>7</Priority></Settings>\r\n"
            "  <Actions Context=\"Author\"><Exec><Command>\"D:\\Old\\orvane.exe\"</Command>"
            "<Arguments>--minimized</Arguments></Exec></Actions>\r\n"
            "</Task>");
        // The ampersand forces escaping: the XML must hold R&amp;D, while taskCommand must give
        // back R&D.
        const QString exe = QStringLiteral("C:\\R&D\\orvane.exe");
        QString handed;
        QCOMPARE(repointLogonTask(exe, disabled,
                                  [&](const QString& xml) {
                                      handed = xml;
                                      return 0;
                                  }),
                 0);
        QString expected = disabled;
        // The quotes around the old command are part of the replaced text, so the new command is
        // expected without them.
        expected.replace("\"D:\\Old\\orvane.exe\"", "C:\\R&amp;D\\orvane.exe");
        QCOMPARE(handed, taskDefinitionXml(expected));
        QCOMPARE(taskCommand(handed), exe);

        // The callback would report success, so the status can only come from repointLogonTask
        // itself, which turns down this path ending in capital .EXE.
        QCOMPARE(repointLogonTask("C:\\orvane.EXE", disabled, [](const QString&) { return 0; }),
                 AUTORUN_NOT_EXECUTABLE);
        // An empty Command and a missing one are treated alike: status 1 and one message, although
        // the callback would return 0. A fresh capture in each round keeps the first message out
        // of the second comparison.
        for (const QString& none : {QStringLiteral("<Task><Actions><Exec><Command/></Exec>"
                                                   "</Actions></Task>"),
                                    QStringLiteral("<Task><Actions><Exec/></Actions></Task>")}) {
            LineCapture capture;
            QCOMPARE(repointLogonTask(exe, none, [](const QString&) { return 0; }), 1);
            QCOMPARE(capture.lines(),
                     QStringList{"Could not update the log-on task ORVANE: its definition names "
                                 "no command"});
        }
    }

    // Whatever the filling escaped comes back as the path.
    void taskCommandOfFilledTemplate_data() {
        QTest::addColumn<QString>("path");
        QTest::newRow("plain") << RUNNING;
        // Holds all five characters that XML can require to be escaped. The quotes lie inside the
        // path, so they must be kept, unlike those enclosing a whole command.
        QTest::newRow("markup") << "C:\\R&D <\"it's\">\\orvane.exe";
        QTest::newRow("non-ASCII") << "C:\\Programme für Lüfter\\orvane.exe";
    }
    void taskCommandOfFilledTemplate() {
        QFETCH(QString, path);
        QFile file(QStringLiteral(ORVANE_RESOURCES "/orvane_task.xml"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString filled = fillTaskTemplate(QString::fromUtf8(file.readAll()), path, "PC\\A");
        QCOMPARE(taskCommand(filled), path);
        // Reads the path again from the form that is handed to the scheduler, since that
        // conversion must not disturb the escaping either.
        QCOMPARE(taskCommand(taskDefinitionXml(filled)), path);
    }

    void taskCommands_data() {
        QTest::addColumn<QString>("xml");
        QTest::addColumn<QString>("command");
        // Leaves Task and Actions open, so each row that starts with it has to close both, except
        // where broken XML is the point.
        const QString ns = QStringLiteral(
            "<Task xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\"><Actions>");
        // Blanks outside the quotes and the quotes themselves are dropped, while the space inside
        // the path stays.
        QTest::newRow("quoted") << ns + "<Exec><Command> \"C:\\A B\\o.exe\" </Command></Exec>"
                                        "</Actions></Task>"
                                << "C:\\A B\\o.exe";
        QTest::newRow("first of two")
            << ns + "<Exec><Command>a.exe</Command></Exec><Exec><Command>b.exe</Command></Exec>"
                    "</Actions></Task>"
            << "a.exe";
        // What a scheduler that drops the command gives back.
        QTest::newRow("no command") << ns + "<Exec/></Actions></Task>"
                                    << "";
        // A Command counts only in its place under Actions and Exec, not wherever the name turns
        // up.
        QTest::newRow("command elsewhere")
            << "<Task><Settings><Command>x.exe</Command></Settings></Task>"
            << "";
        // The text a.exe comes before the point where the tags stop matching, yet the result is
        // empty: a command from a document that fails to parse is not used.
        QTest::newRow("broken") << ns + "<Exec><Command>a.exe<Exec></Actions></Task>"
                                << "";
        QTest::newRow("empty") << ""
                               << "";
    }
    void taskCommands() {
        QFETCH(QString, xml);
        QFETCH(QString, command);
        QCOMPARE(taskCommand(xml), command);
    }

    // Whatever desktopExecArgument quoted and escaped comes back as the path.
    void autostartProgramOfFilledTemplate_data() {
        QTest::addColumn<QString>("path");
        QTest::newRow("plain") << "/usr/bin/orvane";
        QTest::newRow("space") << "/my apps/orvane";
        QTest::newRow("quotes") << "/it's \"here\"/orvane";
        QTest::newRow("backslash") << "/a\\b\\\\c/orvane";
        // Inside a quoted Exec argument, the dollar sign and the backtick need a backslash before
        // them.
        QTest::newRow("dollar and backtick") << "/$HOME`x`/orvane";
        // A percent sign starts a field code in Exec, so it is written doubled; left single, %f
        // would stand for a file argument.
        QTest::newRow("percent") << "/100%/%f/orvane";
        // Written raw, the newline would end the Exec line and the rest would read as a second
        // key, Exec=/bin/false. Getting the whole path back shows it stayed one value.
        QTest::newRow("newline and tab") << "/line\nExec=/bin/false\t/orvane";
        QTest::newRow("non-ASCII") << "/Programme für Lüfter/orvane";
    }
    void autostartProgramOfFilledTemplate() {
        QFETCH(QString, path);
        QFile file(QStringLiteral(ORVANE_RESOURCES "/orvane.desktop"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(autostartProgram(fillAutostartTemplate(QString::fromUtf8(file.readAll()), path)),
                 path);
    }

    void autostartPrograms_data() {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("program");
        // Only the program is returned; the argument -x is dropped.
        QTest::newRow("spaces around =") << "[Desktop Entry]\nExec = /opt/o/orvane -x\n"
                                         << "/opt/o/orvane";
        QTest::newRow("\\s escape") << "[Desktop Entry]\nExec=\"/my\\sapps/orvane\"\n"
                                    << "/my apps/orvane";
        QTest::newRow("other group first")
            << "[Desktop Action x]\nExec=/other\n[Desktop Entry]\nExec=/opt/orvane\n"
            << "/opt/orvane";
        QTest::newRow("only in another group") << "[Desktop Action x]\nExec=/other\n"
                                               << "";
        QTest::newRow("no Exec") << "[Desktop Entry]\nType=Application\n"
                                 << "";
        // Neither TryExec nor ExecX may pass for Exec, so the key has to match in full, not by its
        // start or end.
        QTest::newRow("similar key") << "[Desktop Entry]\nTryExec=/bin/true\nExecX=/bin/sh\n"
                                     << "";
    }
    void autostartPrograms() {
        QFETCH(QString, entry);
        QFETCH(QString, program);
        QCOMPARE(autostartProgram(entry), program);
    }
};

// Runs the tests under a QCoreApplication, so no display is needed. The .moc include below has to
// stay because the Q_OBJECT class is defined in this source file, not in a header.
QTEST_GUILESS_MAIN(tst_AutorunHeal)
#include "tst_autorun_heal.moc"
