// SPDX-License-Identifier: GPL-3.0-or-later
// What the command line asks for, and the texts of the answers.
#include "CommandLine.h"

#include <QRegularExpression>
#include <QTest>

using Request = CommandLine::Request;

class TestCommandLine : public QObject {
    Q_OBJECT

private slots:
    void requests_data() {
        QTest::addColumn<QStringList>("arguments"); // after the program path
        QTest::addColumn<Request>("request");
        QTest::addColumn<bool>("minimized");
        QTest::newRow("none") << QStringList{} << Request::RunProgram << false;
        QTest::newRow("--minimized") << QStringList{"--minimized"} << Request::RunProgram << true;
        // Whole argument, case-sensitive, anywhere, even where the parser would see none.
        QTest::newRow("--minimized after others")
            << QStringList{"foo", "--bar", "-x", "--minimized"} << Request::RunProgram << true;
        QTest::newRow("--minimized after --")
            << QStringList{"--", "--minimized"} << Request::RunProgram << true;
        QTest::newRow("--minimized=1")
            << QStringList{"--minimized=1"} << Request::RunProgram << false;
        QTest::newRow("--Minimized") << QStringList{"--Minimized"} << Request::RunProgram << false;
        QTest::newRow("-minimized") << QStringList{"-minimized"} << Request::RunProgram << false;
        // Toolkit options are ignored like any other argument.
        QTest::newRow("-platform offscreen")
            << QStringList{"-platform", "offscreen"} << Request::RunProgram << false;
        QTest::newRow("--help") << QStringList{"--help"} << Request::ShowHelp << false;
        QTest::newRow("-h") << QStringList{"-h"} << Request::ShowHelp << false;
        QTest::newRow("-?") << QStringList{"-?"} << Request::ShowHelp << false;
        QTest::newRow("--help among unknown ones")
            << QStringList{"--foo", "--help", "bar"} << Request::ShowHelp << false;
        QTest::newRow("--help after --")
            << QStringList{"--", "--help"} << Request::RunProgram << false;
        QTest::newRow("--HELP") << QStringList{"--HELP"} << Request::RunProgram << false;
        QTest::newRow("--version") << QStringList{"--version"} << Request::ShowVersion << false;
        QTest::newRow("-v") << QStringList{"-v"} << Request::ShowVersion << false;
        QTest::newRow("--version and --help")
            << QStringList{"--help", "--version"} << Request::ShowVersion << false;
        QTest::newRow("--version with --minimized")
            << QStringList{"--minimized", "--version"} << Request::ShowVersion << true;
    }
    void requests() {
        QFETCH(QStringList, arguments);
        QFETCH(Request, request);
        QFETCH(bool, minimized);
        const CommandLine commandLine =
            parseCommandLine(QStringList{"/usr/bin/orvane"} + arguments);
        QCOMPARE(commandLine.request, request);
        QCOMPARE(commandLine.startMinimized, minimized);
    }

    // The help names the program, not the path it was started by, and lists every option;
    // Qt's own options are none of them.
    void help() {
        const QString help = commandLineHelp();
        QVERIFY2(help.startsWith("Usage: orvane [options]\n"), qPrintable(help));
        QVERIFY(help.endsWith('\n'));
        const QRegularExpression option(R"(^  (.*?)  +\S)", QRegularExpression::MultilineOption);
        QStringList listed;
        for (auto it = option.globalMatch(help); it.hasNext();)
            listed.append(it.next().captured(1));
        QCOMPARE(listed, (QStringList{"-?, -h, --help", "-v, --version", "--minimized"}));
        QVERIFY(!help.contains("help-all"));
    }

    void version() { QCOMPARE(commandLineVersion(), "orvane " ORVANE_VERSION "\n"); }
};

QTEST_APPLESS_MAIN(TestCommandLine)
#include "tst_command_line.moc"
