// SPDX-License-Identifier: GPL-3.0-or-later
// What the command line asks for, and the texts of the answers.
#include "CommandLine.h"

#include <QRegularExpression>
#include <QTest>

using Request = CommandLine::Request;

// Runs tables of argument lists through parseCommandLine and compares the fields of the
// CommandLine that comes back; the help and version texts are checked directly. A slot ending in
// _data fills the table that Qt Test feeds row by row to the slot of the same name, so the column
// names and types must agree in both. The fan curve and history tests compare error texts word for
// word, so rewording a message means changing its row too, while the control and client tests look
// only at the prefix.
class TestCommandLine : public QObject {
    Q_OBJECT

private slots:
    void requests_data() {
        QTest::addColumn<QString>("program"); // the path the process was started by
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<Request>("request");
        QTest::addColumn<bool>("minimized");
        const QString program = "/usr/bin/orvane";
        QTest::newRow("none") << program << QStringList{} << Request::RunProgram << false;
        QTest::newRow("--minimized")
            << program << QStringList{"--minimized"} << Request::RunProgram << true;
        // Whole argument, case-sensitive, anywhere, even where the parser would see none.
        QTest::newRow("--minimized after others")
            << program << QStringList{"foo", "--bar", "-x", "--minimized"} << Request::RunProgram
            << true;
        // The search for --minimized ignores the -- separator, unlike the parser: the same
        // position makes --help a plain argument further down.
        QTest::newRow("--minimized after --")
            << program << QStringList{"--", "--minimized"} << Request::RunProgram << true;
        // Only the exact argument counts, so a value attached to it makes it something else, and
        // the program simply starts normally.
        QTest::newRow("--minimized=1")
            << program << QStringList{"--minimized=1"} << Request::RunProgram << false;
        QTest::newRow("--Minimized")
            << program << QStringList{"--Minimized"} << Request::RunProgram << false;
        QTest::newRow("-minimized")
            << program << QStringList{"-minimized"} << Request::RunProgram << false;
        // Toolkit options are ignored like any other argument.
        QTest::newRow("-platform offscreen")
            << program << QStringList{"-platform", "offscreen"} << Request::RunProgram << false;
        QTest::newRow("--help") << program << QStringList{"--help"} << Request::ShowHelp << false;
        QTest::newRow("-h") << program << QStringList{"-h"} << Request::ShowHelp << false;
        QTest::newRow("-?") << program << QStringList{"-?"} << Request::ShowHelp << false;
        // Unknown options are no error and do not hide a known one beside them.
        QTest::newRow("--help among unknown ones")
            << program << QStringList{"--foo", "--help", "bar"} << Request::ShowHelp << false;
        QTest::newRow("--help after --")
            << program << QStringList{"--", "--help"} << Request::RunProgram << false;
        QTest::newRow("--HELP") << program << QStringList{"--HELP"} << Request::RunProgram << false;
        QTest::newRow("--version")
            << program << QStringList{"--version"} << Request::ShowVersion << false;
        QTest::newRow("-v") << program << QStringList{"-v"} << Request::ShowVersion << false;
        // Version wins over help even when help is written first, so the order of the arguments
        // does not decide.
        QTest::newRow("--version and --help")
            << program << QStringList{"--help", "--version"} << Request::ShowVersion << false;
        // The two results are independent: startMinimized is reported even though the request is
        // not to run the program.
        QTest::newRow("--version with --minimized")
            << program << QStringList{"--minimized", "--version"} << Request::ShowVersion << true;
        // The path comes first and names the program, whatever it reads as.
        QTest::newRow("program path --minimized")
            << "--minimized" << QStringList{} << Request::RunProgram << false;
        QTest::newRow("program path --help")
            << "--help" << QStringList{} << Request::RunProgram << false;
    }
    void requests() {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QFETCH(Request, request);
        QFETCH(bool, minimized);
        // The program path goes in front, as in a real argument list. Without it the parser would
        // take the first argument for the path and skip it.
        const CommandLine commandLine = parseCommandLine(QStringList{program} + arguments);
        QCOMPARE(commandLine.request, request);
        QCOMPARE(commandLine.startMinimized, minimized);
    }

    // The requests to the running program: one at a time, --json only with --status, a mode
    // always with its word (which the entry checks); --help and --version still come first.
    void controlRequests_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<Request>("request");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("json");
        QTest::newRow("--mode g-mode")
            << QStringList{"--mode", "g-mode"} << Request::SetMode << "g-mode" << false;
        QTest::newRow("--mode=custom")
            << QStringList{"--mode=custom"} << Request::SetMode << "custom" << false;
        QTest::newRow("--mode with an unknown word, left to the entry")
            << QStringList{"--mode", "turbo"} << Request::SetMode << "turbo" << false;
        QTest::newRow("--toggle-g-mode")
            << QStringList{"--toggle-g-mode"} << Request::ToggleGMode << "" << false;
        QTest::newRow("--status") << QStringList{"--status"} << Request::ShowStatus << "" << false;
        // --json comes before the request it belongs to, which shows that the order does not
        // matter.
        QTest::newRow("--status --json")
            << QStringList{"--json", "--status"} << Request::ShowStatus << "" << true;
        QTest::newRow("--status among unknown ones")
            << QStringList{"foo", "--status", "-x"} << Request::ShowStatus << "" << false;
        // Help is no second request here: it replaces --status instead of making the line invalid.
        QTest::newRow("--help before --status")
            << QStringList{"--status", "--help"} << Request::ShowHelp << "" << false;
        // A missing word is not refused at this stage. It arrives as SetMode with an empty mode,
        // the same result as --mode= in the next row, so whoever handles the request must check
        // the word.
        QTest::newRow("--mode without its word, left to the entry")
            << QStringList{"--mode"} << Request::SetMode << "" << false;
        QTest::newRow("--mode= empty, left to the entry")
            << QStringList{"--mode="} << Request::SetMode << "" << false;
        QTest::newRow("two requests")
            << QStringList{"--status", "--toggle-g-mode"} << Request::Invalid << "" << false;
        // The json field stays false although the option was given: a refused line does not pass
        // on what was read from it.
        QTest::newRow("--json alone") << QStringList{"--json"} << Request::Invalid << "" << false;
        // The same holds for the mode, which is empty here and not "balanced".
        QTest::newRow("--json with --mode")
            << QStringList{"--mode", "balanced", "--json"} << Request::Invalid << "" << false;
    }
    void controlRequests() {
        QFETCH(QStringList, arguments);
        QFETCH(Request, request);
        QFETCH(QString, mode);
        QFETCH(bool, json);
        const CommandLine commandLine =
            parseCommandLine(QStringList{"/usr/bin/orvane"} + arguments);
        QCOMPARE(commandLine.request, request);
        QCOMPARE(commandLine.mode, mode);
        QCOMPARE(commandLine.json, json);
        // Only a refusal says why.
        QCOMPARE(commandLine.error.startsWith("orvane: "), request == Request::Invalid);
    }

    // --fan-curve UNIT POINTS|off: the unit in any letter case, the curve by its strict rules,
    // each refusal with its reason; a request of its own, one fan at a time.
    void fanCurveRequests_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<Request>("request");
        QTest::addColumn<FanUnit>("unit");
        QTest::addColumn<QString>("curve"); // its text, "off" for none; or the error
        const QString example = "40:20,60:40,75:80,85:120";
        // The same text is expected whether --fan-curve is repeated or combined with another
        // request.
        const QString oneAtATime =
            "orvane: --mode, --toggle-g-mode, --fan-curve, --status and --history go one at a time";
        QTest::newRow("gpu and a curve") << QStringList{"--fan-curve", "gpu", example}
                                         << Request::SetFanCurve << FanUnit::GPU << example;
        QTest::newRow("cpu off") << QStringList{"--fan-curve", "cpu", "off"} << Request::SetFanCurve
                                 << FanUnit::CPU << "off";
        // Off is accepted in any letter case, like the unit, and the expected text is the
        // lower-case form.
        QTest::newRow("unit and off in capitals") << QStringList{"--fan-curve", "GPU", "Off"}
                                                  << Request::SetFanCurve << FanUnit::GPU << "off";
        // The unit is attached with an equals sign, and the curve is still the argument that
        // follows.
        QTest::newRow("--fan-curve=cpu and a curve")
            << QStringList{"--fan-curve=cpu", "30:0,90:120"} << Request::SetFanCurve << FanUnit::CPU
            << "30:0,90:120";
        // The curve is the argument after the unit and not the first loose argument, which would
        // be foo.
        QTest::newRow("among unknown arguments")
            << QStringList{"foo", "--fan-curve", "gpu", "40:20,85:120", "bar"}
            << Request::SetFanCurve << FanUnit::GPU << "40:20,85:120";
        QTest::newRow("a unit that names no fan")
            << QStringList{"--fan-curve", "fan", "off"} << Request::Invalid << FanUnit::GPU
            << "orvane: --fan-curve takes gpu or cpu, not \"fan\"";
        // A missing unit is treated as an empty one, hence the empty quotes in the message.
        QTest::newRow("no unit") << QStringList{"--fan-curve"} << Request::Invalid << FanUnit::GPU
                                 << "orvane: --fan-curve takes gpu or cpu, not \"\"";
        // The message writes the unit in lower case although CPU was typed, so it shows the
        // recognised unit and not the raw argument.
        QTest::newRow("no curve")
            << QStringList{"--fan-curve", "CPU"} << Request::Invalid << FanUnit::GPU
            << "orvane: --fan-curve cpu takes a curve such as 40:20,60:40,75:80,85:120, or off";
        // The curve is present, but behind the separator it does not count as the option's second
        // value, so the answer is the same as for a missing curve.
        QTest::newRow("the curve after --, where nothing is an option")
            << QStringList{"--fan-curve", "gpu", "--", example} << Request::Invalid << FanUnit::GPU
            << "orvane: --fan-curve gpu takes a curve such as 40:20,60:40,75:80,85:120, or off";
        // Points are counted from 1. Temperatures must rise: the second point has 40, which is
        // below the 60 of the first.
        QTest::newRow("a curve that breaks a rule")
            << QStringList{"--fan-curve", "cpu", "60:20,40:30"} << Request::Invalid << FanUnit::GPU
            << "orvane: --fan-curve cpu \"60:20,40:30\" is not a fan curve: point 2's "
               "temperature 40 °C is not above the 60 °C before it";
        // The text is split at the comma without trimming, so the second point is " 85:120" with
        // its leading space, and the message quotes it that way.
        QTest::newRow("a curve with spaces")
            << QStringList{"--fan-curve", "gpu", "40:20, 85:120"} << Request::Invalid
            << FanUnit::GPU
            << "orvane: --fan-curve gpu \"40:20, 85:120\" is not a fan curve: point 2 \" "
               "85:120\" is not TEMPERATURE:BOOST in whole numbers";
        QTest::newRow("both fans at once")
            << QStringList{"--fan-curve", "gpu", "off", "--fan-curve", "cpu", "off"}
            << Request::Invalid << FanUnit::GPU << oneAtATime;
        QTest::newRow("with --status") << QStringList{"--status", "--fan-curve", "gpu", "off"}
                                       << Request::Invalid << FanUnit::GPU << oneAtATime;
        // The line has just one request, so the one-at-a-time message would not fit; the refusal
        // is about --json alone.
        QTest::newRow("with --json")
            << QStringList{"--fan-curve", "gpu", "off", "--json"} << Request::Invalid
            << FanUnit::GPU << "orvane: --json goes with --status";
    }
    void fanCurveRequests() {
        QFETCH(QStringList, arguments);
        QFETCH(Request, request);
        QFETCH(FanUnit, unit);
        QFETCH(QString, curve);
        const CommandLine commandLine =
            parseCommandLine(QStringList{"/usr/bin/orvane"} + arguments);
        QCOMPARE(commandLine.request, request);
        // For a refusal the curve column holds the error text. Returning here also means that the
        // unit column of such rows is not compared.
        if (request == Request::Invalid) {
            QCOMPARE(commandLine.error, curve);
            return;
        }
        QCOMPARE(commandLine.fanUnit, unit);
        // Turning the curve off is an empty optional together with the SetFanCurve request, so the
        // request must be checked before an empty curve is read as off. A curve must come back as
        // the same text that was given.
        QCOMPARE(commandLine.fanCurve ? commandLine.fanCurve->text() : "off", curve);
        QVERIFY(commandLine.error.isEmpty());
    }

    // The help names the program, not the path it was started by, and lists every option;
    // Qt's own options are none of them.
    void help() {
        const QString help = commandLineHelp();
        QVERIFY2(help.startsWith("Usage: orvane [options]\n"), qPrintable(help));
        QVERIFY(help.endsWith('\n'));
        // A description may go on over lines of its own, which start with more spaces.
        const QRegularExpression option(R"(^  (\S.*?)  +\S)", QRegularExpression::MultilineOption);
        QStringList listed;
        // The pattern takes a line that starts with exactly two spaces and captures up to the next
        // run of two or more spaces. Single spaces stay inside the capture, so "--fan-curve
        // <gpu|cpu> <points|off>" is one entry, and the more deeply indented continuation lines do
        // not match.
        for (auto it = option.globalMatch(help); it.hasNext();)
            listed.append(it.next().captured(1));
        // Compares the whole list in order, so adding, renaming or moving an option has to be
        // followed here.
        QCOMPARE(listed,
                 (QStringList{"-?, -h, --help", "-v, --version", "--minimized", "--mode <mode>",
                              "--toggle-g-mode", "--fan-curve <gpu|cpu> <points|off>", "--status",
                              "--json", "--history", "--since <minutes>", "--csv"}));
        QVERIFY(!help.contains("help-all"));
    }

    // The history's request, for either program: --csv with it, --since a count of minutes up
    // to a day; anything else is a usage error that says why.
    void history_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<Request>("request");
        QTest::addColumn<std::optional<int>>("since");
        QTest::addColumn<QString>("error"); // after "orvane: "
        // An empty sinceMinutes on an accepted request means no limit, so it must not be read as 0
        // minutes.
        QTest::newRow("--history --csv: all that is kept")
            << QStringList{"--history", "--csv"} << Request::ShowHistory << std::optional<int>()
            << "";
        QTest::newRow("--since MINUTES") << QStringList{"--csv", "--since", "10", "--history"}
                                         << Request::ShowHistory << std::optional<int>(10) << "";
        // 1440 is 24 times 60 and still allowed; 1441 is among the refused values below.
        QTest::newRow("--since=1440, a whole day")
            << QStringList{"--history", "--since=1440", "--csv"} << Request::ShowHistory
            << std::optional<int>(1440) << "";
        QTest::newRow("--history without --csv")
            << QStringList{"--history"} << Request::Invalid << std::optional<int>()
            << "--history prints as CSV only: add --csv";
        QTest::newRow("--csv alone") << QStringList{"--csv"} << Request::Invalid
                                     << std::optional<int>() << "--csv goes with --history";
        // The request itself would be accepted. It is the option without its partner that makes
        // the line invalid.
        QTest::newRow("--since without --history")
            << QStringList{"--status", "--since", "5"} << Request::Invalid << std::optional<int>()
            << "--since goes with --history";
        QTest::newRow("--history with --status")
            << QStringList{"--history", "--csv", "--status"} << Request::Invalid
            << std::optional<int>()
            << "--mode, --toggle-g-mode, --fan-curve, --status and --history go one at a time";
        QTest::newRow("--history with --json")
            << QStringList{"--history", "--csv", "--json"} << Request::Invalid
            << std::optional<int>() << "--json goes with --status";
        // The values lie just outside the range or are not plain digits. A bare integer conversion
        // would let "+5" through, and "99999999999" does not fit in 32 bits. "-5" is taken as the
        // value of --since and not as an option, since the message quotes it.
        for (const QString bad : {"0", "1441", "-5", "+5", " 5", "5m", "1e3", "", "99999999999"})
            QTest::newRow(qPrintable("--since \"" + bad + "\""))
                << QStringList{"--history", "--csv", "--since", bad} << Request::Invalid
                << std::optional<int>()
                << "--since takes a whole number of minutes from 1 to 1440, not \"" + bad + "\"";
        // A missing value ends in the same message as the empty string in the rows above.
        QTest::newRow("--since last on the line, without its value")
            << QStringList{"--history", "--csv", "--since"} << Request::Invalid
            << std::optional<int>()
            << "--since takes a whole number of minutes from 1 to 1440, not \"\"";
    }
    void history() {
        QFETCH(QStringList, arguments);
        QFETCH(Request, request);
        QFETCH(std::optional<int>, since);
        QFETCH(QString, error);
        // The path stays the same for both programs, so the name in front of an error can come
        // only from the program argument and not from the path.
        for (const CommandLineProgram program :
             {CommandLineProgram::Orvane, CommandLineProgram::Client}) {
            const CommandLine commandLine =
                parseCommandLine(QStringList{"/usr/bin/orvane"} + arguments, program);
            QCOMPARE(commandLine.request, request);
            QCOMPARE(commandLine.sinceMinutes, since);
            // Set only when the request is accepted: refused rows that contain --csv expect false.
            QCOMPARE(commandLine.csv, request == Request::ShowHistory);
            QCOMPARE(commandLine.error,
                     error.isEmpty() ? QString() : commandLineProgramName(program) + ": " + error);
        }
    }

    // The string literals are joined at compile time, so ORVANE_VERSION must itself be defined as
    // a quoted string.
    void version() { QCOMPARE(commandLineVersion(), "orvane " ORVANE_VERSION "\n"); }

    // The client asks only: --follow is its own, --minimized and running the program are not,
    // and its refusals and answers carry its own name.
    void client_data() {
        using Program = CommandLineProgram;
        QTest::addColumn<Program>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<Request>("request");
        QTest::addColumn<bool>("follow");
        QTest::newRow("client --status --json --follow")
            << Program::Client << QStringList{"--status", "--json", "--follow"}
            << Request::ShowStatus << true;
        // Refused, and follow stays false although it was given.
        QTest::newRow("client --follow without --status")
            << Program::Client << QStringList{"--follow"} << Request::Invalid << false;
        QTest::newRow("client --follow with --mode")
            << Program::Client << QStringList{"--mode", "custom", "--follow"} << Request::Invalid
            << false;
        // Requests to the running program are shared: the client accepts this one just as the
        // program does.
        QTest::newRow("client --fan-curve cpu off")
            << Program::Client << QStringList{"--fan-curve", "cpu", "off"} << Request::SetFanCurve
            << false;
        // For the client RunProgram means that nothing was asked. It is not reported as an error
        // here, so the client has to handle this result itself.
        QTest::newRow("client --minimized, nothing asked")
            << Program::Client << QStringList{"--minimized"} << Request::RunProgram << false;
        // An option of the other program counts as unknown and is ignored, so the same arguments
        // are valid for both but only the client follows.
        QTest::newRow("program --status --follow, --follow ignored")
            << Program::Orvane << QStringList{"--status", "--follow"} << Request::ShowStatus
            << false;
    }
    void client() {
        QFETCH(CommandLineProgram, program);
        QFETCH(QStringList, arguments);
        QFETCH(Request, request);
        QFETCH(bool, follow);
        const CommandLine commandLine =
            parseCommandLine(QStringList{"/usr/bin/orvanectl"} + arguments, program);
        QCOMPARE(commandLine.request, request);
        QCOMPARE(commandLine.follow, follow);
        // Holds for the program's row too, since --minimized appears only in a client row, where
        // it must have no effect.
        QVERIFY(!commandLine.startMinimized);
        // The prefix depends on the program, and the comparison also makes sure that accepted
        // requests do not carry it.
        QCOMPARE(commandLine.error.startsWith(commandLineProgramName(program) + ": "),
                 request == Request::Invalid);
    }
    void clientHelpAndVersion() {
        const QString help = commandLineHelp(CommandLineProgram::Client);
        QVERIFY2(help.startsWith("Usage: orvanectl [options]\n"), qPrintable(help));
        // The two leading spaces tie the match to an entry in the option list, so a mention of
        // --follow in running text is not enough.
        QVERIFY(help.contains("  --follow ") && !help.contains("--minimized"));
        // The program's own help must point to the client by name.
        QVERIFY(commandLineHelp().contains("orvanectl"));
        QCOMPARE(commandLineVersion(CommandLineProgram::Client), "orvanectl " ORVANE_VERSION "\n");
    }
};

// No application object is created, so parsing and the help and version texts must work from their
// arguments alone, without a QCoreApplication.
QTEST_APPLESS_MAIN(TestCommandLine)
#include "tst_command_line.moc"
