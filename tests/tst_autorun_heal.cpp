// SPDX-License-Identifier: GPL-3.0-or-later
// The start-up repair of a log-on entry, run everywhere: when it rewrites the entry, what it
// says, and how the entries' commands are read back.
#include "Autorun.h"
#include "AutorunHeal.h"
#include "diagnostic_capture.h"

#include <QFile>
#include <QTest>

namespace {

const QString RUNNING = QStringLiteral("C:\\Program Files\\Orvane\\orvane.exe");

} // namespace

class tst_AutorunHeal : public QObject {
    Q_OBJECT

private slots:
    void heal_data() {
        QTest::addColumn<std::optional<QString>>("registered");
        QTest::addColumn<Qt::CaseSensitivity>("pathCase");
        QTest::addColumn<QString>("replaceableBecause");
        QTest::addColumn<int>("addStatus");
        QTest::addColumn<bool>("added");
        QTest::addColumn<QStringList>("lines");
        const QString old = QStringLiteral("D:\\Old\\orvane.exe");
        const QString updated = "Autorun updated: " + old + " -> " + RUNNING;
        QTest::newRow("no entry") << std::optional<QString>() << Qt::CaseInsensitive << "" << 0
                                  << false << QStringList();
        QTest::newRow("this executable")
            << std::optional(RUNNING) << Qt::CaseSensitive << "" << 0 << false << QStringList();
        QTest::newRow("other case, same file")
            << std::optional(RUNNING.toUpper()) << Qt::CaseInsensitive << "" << 0 << false
            << QStringList();
        QTest::newRow("other case, other file")
            << std::optional(RUNNING.toUpper()) << Qt::CaseSensitive << "" << 0 << true
            << QStringList{"Autorun updated: " + RUNNING.toUpper() + " -> " + RUNNING};
        QTest::newRow("names none")
            << std::optional(QString()) << Qt::CaseInsensitive << "" << 0 << false << QStringList();
        QTest::newRow("another executable")
            << std::optional(old) << Qt::CaseInsensitive << "" << 0 << true << QStringList{updated};
        // The registration reports its own failure; nothing claims an update.
        QTest::newRow("registration fails")
            << std::optional(old) << Qt::CaseInsensitive << "" << 1 << true << QStringList();
        QTest::newRow("not an executable")
            << std::optional(old) << Qt::CaseInsensitive << "" << AUTORUN_NOT_EXECUTABLE << true
            << QStringList{"Autorun left as it is: it starts " + old + ", and " + RUNNING +
                           " is not an executable that can be registered"};
        QTest::newRow("replaceable executable")
            << std::optional(old) << Qt::CaseInsensitive << "PC\\Ann may change " + RUNNING << 0
            << false
            << QStringList{"Autorun left as it is: it starts " + old + ", and " + RUNNING +
                           " is not registered in its place because PC\\Ann may change " + RUNNING};
    }
    void heal() {
        QFETCH(std::optional<QString>, registered);
        QFETCH(Qt::CaseSensitivity, pathCase);
        QFETCH(QString, replaceableBecause);
        QFETCH(int, addStatus);
        QFETCH(bool, added);
        QFETCH(QStringList, lines);
        int adds = 0;
        QStringList checked;
        const LogonEntryHost host{[&] { return registered; },
                                  [&](const QString& exe) {
                                      checked << exe;
                                      return replaceableBecause;
                                  },
                                  [&] {
                                      ++adds;
                                      return addStatus;
                                  },
                                  pathCase};
        LineCapture capture;
        healLogonEntry(RUNNING, host);
        QCOMPARE(adds, added ? 1 : 0);
        QCOMPARE(capture.lines(), lines);
        // Only the executable about to be registered is checked, and only then.
        if (!checked.isEmpty())
            QCOMPARE(checked, QStringList{RUNNING});
    }

    // Whatever the filling escaped comes back as the path.
    void taskCommandOfFilledTemplate_data() {
        QTest::addColumn<QString>("path");
        QTest::newRow("plain") << RUNNING;
        QTest::newRow("markup") << "C:\\R&D <\"it's\">\\orvane.exe";
        QTest::newRow("non-ASCII") << "C:\\Programme für Lüfter\\orvane.exe";
    }
    void taskCommandOfFilledTemplate() {
        QFETCH(QString, path);
        QFile file(QStringLiteral(ORVANE_RESOURCES "/orvane_task.xml"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString filled = fillTaskTemplate(QString::fromUtf8(file.readAll()), path, "PC\\A");
        QCOMPARE(taskCommand(filled), path);
        QCOMPARE(taskCommand(taskDefinitionXml(filled)), path);
    }

    void taskCommands_data() {
        QTest::addColumn<QString>("xml");
        QTest::addColumn<QString>("command");
        const QString ns = QStringLiteral(
            "<Task xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\"><Actions>");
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
        QTest::newRow("command elsewhere")
            << "<Task><Settings><Command>x.exe</Command></Settings></Task>"
            << "";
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
        QTest::newRow("dollar and backtick") << "/$HOME`x`/orvane";
        QTest::newRow("percent") << "/100%/%f/orvane";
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
        QTest::newRow("similar key") << "[Desktop Entry]\nTryExec=/bin/true\nExecX=/bin/sh\n"
                                     << "";
    }
    void autostartPrograms() {
        QFETCH(QString, entry);
        QFETCH(QString, program);
        QCOMPARE(autostartProgram(entry), program);
    }
};

QTEST_GUILESS_MAIN(tst_AutorunHeal)
#include "tst_autorun_heal.moc"
