// SPDX-License-Identifier: GPL-3.0-or-later
#include "CommandLine.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

namespace {

const QString PROGRAM_NAME = QStringLiteral("orvane");
const QString HELP = QStringLiteral("help");
const QString VERSION = QStringLiteral("version");
const QString MINIMIZED = QStringLiteral("--minimized");
const QString MODE = QStringLiteral("mode");
const QString TOGGLE_G_MODE = QStringLiteral("toggle-g-mode");
const QString STATUS = QStringLiteral("status");
const QString JSON = QStringLiteral("json");

// Every option the program knows, for parsing and for the help alike.
void describeOptions(QCommandLineParser& parser) {
    parser.setApplicationDescription(
        QStringLiteral("Shows the laptop's temperatures and fan speeds, switches its thermal mode\n"
                       "and guards it with a temperature fail-safe, from a window and the tray.\n"
                       "With --mode, --toggle-g-mode or --status it asks the program that runs\n"
                       "already and exits: status 1 when none runs. Other arguments are ignored."));
    // Not addHelpOption: its --help-all would list Qt's own options, which the program never
    // passes to the toolkit.
    parser.addOption({{QStringLiteral("?"), QStringLiteral("h"), HELP},
                      QStringLiteral("Show this help and exit.")});
    parser.addOption(
        {{QStringLiteral("v"), VERSION}, QStringLiteral("Show the version and exit.")});
    parser.addOption({MINIMIZED.mid(2), QStringLiteral("Start with only the tray icon shown.")});
    parser.addOption({MODE,
                      QStringLiteral("Switch the running program to the mode balanced, g-mode or "
                                     "custom, or as the window names it (\"G mode\")."),
                      QStringLiteral("mode")});
    parser.addOption({TOGGLE_G_MODE, QStringLiteral("Toggle G mode in the running program, as "
                                                    "the G key does.")});
    parser.addOption({STATUS, QStringLiteral("Print the running program's mode, temperatures and "
                                             "fan speeds on one line.")});
    parser.addOption({JSON, QStringLiteral("With --status: print them as one JSON object.")});
}

// The request to the running program, if the options make one.
void controlRequest(const QCommandLineParser& parser, CommandLine& commandLine) {
    const int requests =
        int(parser.isSet(MODE)) + int(parser.isSet(TOGGLE_G_MODE)) + int(parser.isSet(STATUS));
    if (requests > 1) {
        commandLine.request = CommandLine::Request::Invalid;
        commandLine.error = QStringLiteral("orvane: --mode, --toggle-g-mode and --status go "
                                           "one at a time");
    } else if (parser.isSet(JSON) && !parser.isSet(STATUS)) {
        commandLine.request = CommandLine::Request::Invalid;
        commandLine.error = QStringLiteral("orvane: --json goes with --status");
    } else if (parser.isSet(MODE)) {
        // "--mode" last on the line gives an empty word, refused as any word that names no mode.
        commandLine.request = CommandLine::Request::SetMode;
        commandLine.mode = parser.value(MODE);
    } else if (parser.isSet(TOGGLE_G_MODE)) {
        commandLine.request = CommandLine::Request::ToggleGMode;
    } else if (parser.isSet(STATUS)) {
        commandLine.request = CommandLine::Request::ShowStatus;
        commandLine.json = parser.isSet(JSON);
    }
}

} // namespace

CommandLine parseCommandLine(const QStringList& arguments) {
    QCommandLineParser parser;
    describeOptions(parser);
    // An unknown argument is no error: everything the parser does recognise still counts.
    parser.parse(arguments);
    CommandLine commandLine;
    // The parser would also take "--minimized=1", or miss "--minimized" after "--"; the
    // log-on entries rely on the exact whole argument, wherever it stands, and on nothing else.
    commandLine.startMinimized = arguments.mid(1).contains(MINIMIZED);
    // Qt's own order when both are given.
    if (parser.isSet(VERSION))
        commandLine.request = CommandLine::Request::ShowVersion;
    else if (parser.isSet(HELP))
        commandLine.request = CommandLine::Request::ShowHelp;
    else
        controlRequest(parser, commandLine);
    return commandLine;
}

QStringList commandLineArguments(int argc, const char* const argv[]) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return arguments;
}

QString commandLineHelp() {
    QCommandLineParser parser;
    describeOptions(parser);
    // The help comes before any application object exists, so Qt does not know the program's
    // name; the path it was started by would say less anyway.
    return parser.helpText().replace(QStringLiteral("<executable_name>"), PROGRAM_NAME);
}

QString commandLineVersion() {
    return PROGRAM_NAME + u' ' + QStringLiteral(ORVANE_VERSION) + u'\n';
}
