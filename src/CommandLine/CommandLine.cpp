// SPDX-License-Identifier: GPL-3.0-or-later
#include "CommandLine.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <algorithm>

namespace {

const QString HELP = QStringLiteral("help");
const QString VERSION = QStringLiteral("version");
const QString MINIMIZED = QStringLiteral("--minimized");
const QString MODE = QStringLiteral("mode");
const QString TOGGLE_G_MODE = QStringLiteral("toggle-g-mode");
const QString STATUS = QStringLiteral("status");
const QString JSON = QStringLiteral("json");
const QString FOLLOW = QStringLiteral("follow");
const QString FAN_CURVE = QStringLiteral("fan-curve");
const QString HISTORY = QStringLiteral("history");
const QString SINCE = QStringLiteral("since");
const QString CSV = QStringLiteral("csv");

// Every option the program knows, for parsing and for the help alike.
void describeOptions(QCommandLineParser& parser, CommandLineProgram program) {
    const bool client = program == CommandLineProgram::Client;
    parser.setApplicationDescription(
        client
            ? QStringLiteral("Asks the running Orvane, which guards the laptop's temperatures "
                             "and fan speeds,\n"
                             "for its status, its history, to switch its thermal mode or to set a "
                             "fan's curve,\n"
                             "and exits: status 1 when none runs. It needs no rights of its own. "
                             "Other\n"
                             "arguments are ignored.")
            : QStringLiteral(
                  "Shows the laptop's temperatures and fan speeds, switches its thermal mode\n"
                  "and guards it with a temperature fail-safe, from a window and the tray.\n"
                  "With --mode, --toggle-g-mode, --fan-curve, --status or --history it asks the\n"
                  "program that runs already and exits: status 1 when none runs. Other arguments\n"
                  "are ignored.\n"
                  "Scripts use orvanectl, which asks the same way and starts faster."));
    // Not addHelpOption: its --help-all would list Qt's own options, which the program never
    // passes to the toolkit.
    parser.addOption({{QStringLiteral("?"), QStringLiteral("h"), HELP},
                      QStringLiteral("Show this help and exit.")});
    parser.addOption(
        {{QStringLiteral("v"), VERSION}, QStringLiteral("Show the version and exit.")});
    if (!client)
        parser.addOption(
            {MINIMIZED.mid(2), QStringLiteral("Start with only the tray icon shown.")});
    parser.addOption({MODE,
                      QStringLiteral("Switch the running program to the mode balanced, g-mode or "
                                     "custom, or as the window names it (\"G mode\")."),
                      QStringLiteral("mode")});
    parser.addOption({TOGGLE_G_MODE, QStringLiteral("Toggle G mode in the running program, as "
                                                    "the G key does.")});
    // The option's value is the unit; its points are the argument after it, which
    // QCommandLineParser has no way to take (see fanCurvePoints).
    parser.addOption({FAN_CURVE,
                      QStringLiteral("Make the running program's GPU or CPU fan follow, in Custom, "
                                     "a curve of 2 to 8 TEMPERATURE:BOOST points (such as "
                                     "40:20,60:40,75:80,85:120), or its slider again with off."),
                      QStringLiteral("gpu|cpu> <points|off")});
    parser.addOption({STATUS, QStringLiteral("Print the running program's mode, temperatures and "
                                             "fan speeds on one line.")});
    parser.addOption({JSON, QStringLiteral("With --status: print them as one JSON object.")});
    if (client)
        parser.addOption({FOLLOW, QStringLiteral("With --status: print one more line each time a "
                                                 "value changes, until the program ends.")});
    parser.addOption({HISTORY, QStringLiteral("Print the running program's kept samples and "
                                              "events: the last 30 minutes tick by tick, the "
                                              "day before minute by minute.")});
    parser.addOption({SINCE,
                      QStringLiteral("With --history: only the last <minutes> (1 to %1).")
                          .arg(HISTORY_MAX_MINUTES),
                      QStringLiteral("minutes")});
    parser.addOption({CSV, QStringLiteral("With --history: print them as CSV, a header line "
                                          "first.")});
}

// The minutes --since gives, or nothing when its value is not a whole number in range.
std::optional<int> sinceMinutes(const QString& value) {
    bool number = false;
    const int minutes = value.toInt(&number);
    // toInt takes surrounding spaces and a sign; a count of minutes is ASCII digits only.
    const bool digitsOnly =
        !value.isEmpty() &&
        std::all_of(value.cbegin(), value.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    if (!number || !digitsOnly || minutes < 1 || minutes > HISTORY_MAX_MINUTES)
        return std::nullopt;
    return minutes;
}

// The argument after --fan-curve's unit, as the parser saw the line: after "--fan-curve UNIT" or
// "--fan-curve=UNIT", and before any "--", after which nothing is an option.
std::optional<QString> fanCurvePoints(const QStringList& arguments) {
    const QString option = QStringLiteral("--") + FAN_CURVE;
    std::optional<QString> points;
    for (qsizetype i = 1; i < arguments.size() && arguments[i] != QStringLiteral("--"); ++i) {
        const qsizetype after = arguments[i] == option                   ? i + 2
                                : arguments[i].startsWith(option + u'=') ? i + 1
                                                                         : -1;
        if (after > 0)
            points = after < arguments.size() && arguments[after] != QStringLiteral("--")
                         ? std::optional(arguments[after])
                         : std::nullopt;
    }
    return points;
}

// --fan-curve's unit and curve, or the reason they make no request.
void fanCurveRequest(const QCommandLineParser& parser, const QStringList& arguments,
                     const QString& name, CommandLine& commandLine) {
    const QString unitWord = parser.value(FAN_CURVE);
    const auto refuse = [&](const QString& why) {
        commandLine.request = CommandLine::Request::Invalid;
        commandLine.error = name + QStringLiteral(": --fan-curve ") + why;
    };
    const std::optional<FanUnit> unit = fanUnitFromWord(unitWord);
    if (!unit)
        return refuse(QStringLiteral("takes gpu or cpu, not \"%1\"").arg(unitWord));
    const std::optional<QString> points = fanCurvePoints(arguments);
    const QString named = fanUnitWord(*unit) + u' ';
    if (!points)
        return refuse(named + QStringLiteral("takes a curve such as 40:20,60:40,75:80,85:120, "
                                             "or off"));
    commandLine.request = CommandLine::Request::SetFanCurve;
    commandLine.fanUnit = *unit;
    if (points->compare(QStringLiteral("off"), Qt::CaseInsensitive) == 0)
        return;
    QString reason;
    commandLine.fanCurve = FanCurve::parse(*points, &reason);
    if (!commandLine.fanCurve)
        refuse(named + QStringLiteral("\"%1\" is not a fan curve: %2").arg(*points, reason));
}

// The request to the running program, if the options make one.
void controlRequest(const QCommandLineParser& parser, const QStringList& arguments,
                    CommandLineProgram program, CommandLine& commandLine) {
    const QString name = commandLineProgramName(program);
    // Asked only of the client's parser, which alone knows the option.
    const bool follow = program == CommandLineProgram::Client && parser.isSet(FOLLOW);
    // Each fan's curve is a request of its own.
    const int requests = int(parser.isSet(MODE)) + int(parser.isSet(TOGGLE_G_MODE)) +
                         int(parser.isSet(STATUS)) + int(parser.values(FAN_CURVE).size()) +
                         int(parser.isSet(HISTORY));
    const auto invalid = [&](const QString& why) {
        commandLine.request = CommandLine::Request::Invalid;
        commandLine.error = name + QStringLiteral(": ") + why;
    };
    if (requests > 1) {
        invalid(QStringLiteral(
            "--mode, --toggle-g-mode, --fan-curve, --status and --history go one at a time"));
    } else if (parser.isSet(SINCE) && !parser.isSet(HISTORY)) {
        invalid(QStringLiteral("--since goes with --history"));
    } else if (parser.isSet(CSV) && !parser.isSet(HISTORY)) {
        invalid(QStringLiteral("--csv goes with --history"));
    } else if (parser.isSet(HISTORY) && !parser.isSet(CSV)) {
        invalid(QStringLiteral("--history prints as CSV only: add --csv"));
    } else if (parser.isSet(SINCE) && !sinceMinutes(parser.value(SINCE))) {
        invalid(QStringLiteral("--since takes a whole number of minutes from 1 to %1, not \"%2\"")
                    .arg(HISTORY_MAX_MINUTES)
                    .arg(parser.value(SINCE)));
    } else if (parser.isSet(JSON) && !parser.isSet(STATUS)) {
        invalid(QStringLiteral("--json goes with --status"));
    } else if (follow && !parser.isSet(STATUS)) {
        invalid(QStringLiteral("--follow goes with --status"));
    } else if (parser.isSet(MODE)) {
        // "--mode" last on the line gives an empty word, refused as any word that names no mode.
        commandLine.request = CommandLine::Request::SetMode;
        commandLine.mode = parser.value(MODE);
    } else if (parser.isSet(FAN_CURVE)) {
        fanCurveRequest(parser, arguments, name, commandLine);
    } else if (parser.isSet(TOGGLE_G_MODE)) {
        commandLine.request = CommandLine::Request::ToggleGMode;
    } else if (parser.isSet(STATUS)) {
        commandLine.request = CommandLine::Request::ShowStatus;
        commandLine.json = parser.isSet(JSON);
        commandLine.follow = follow;
    } else if (parser.isSet(HISTORY)) {
        commandLine.request = CommandLine::Request::ShowHistory;
        commandLine.sinceMinutes =
            parser.isSet(SINCE) ? sinceMinutes(parser.value(SINCE)) : std::nullopt;
        commandLine.csv = true;
    }
}

} // namespace

QString commandLineProgramName(CommandLineProgram program) {
    return program == CommandLineProgram::Client ? QStringLiteral("orvanectl")
                                                 : QStringLiteral("orvane");
}

CommandLine parseCommandLine(const QStringList& arguments, CommandLineProgram program) {
    QCommandLineParser parser;
    describeOptions(parser, program);
    // An unknown argument is no error: everything the parser does recognise still counts.
    parser.parse(arguments);
    CommandLine commandLine;
    // The parser would also take "--minimized=1", or miss "--minimized" after "--"; the
    // log-on entries rely on the exact whole argument, wherever it stands, and on nothing else.
    commandLine.startMinimized =
        program == CommandLineProgram::Orvane && arguments.mid(1).contains(MINIMIZED);
    // Qt's own order when both are given.
    if (parser.isSet(VERSION))
        commandLine.request = CommandLine::Request::ShowVersion;
    else if (parser.isSet(HELP))
        commandLine.request = CommandLine::Request::ShowHelp;
    else
        controlRequest(parser, arguments, program, commandLine);
    return commandLine;
}

QStringList commandLineArguments(int argc, const char* const argv[]) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return arguments;
}

QString commandLineHelp(CommandLineProgram program) {
    QCommandLineParser parser;
    describeOptions(parser, program);
    // The help comes before any application object exists, so Qt does not know the program's
    // name; the path it was started by would say less anyway.
    return parser.helpText().replace(QStringLiteral("<executable_name>"),
                                     commandLineProgramName(program));
}

QString commandLineVersion(CommandLineProgram program) {
    return commandLineProgramName(program) + u' ' + QStringLiteral(ORVANE_VERSION) + u'\n';
}
