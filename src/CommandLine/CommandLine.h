// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "FanSettings.h"

#include <QString>
#include <QStringList>
#include <optional>

// Which program's command line: the program proper, or its client for scripts, which only asks
// the running program (it has no --minimized, and --follow is its own).
enum class CommandLineProgram { Orvane, Client };

// The name the program's answers and messages begin with: "orvane" or "orvanectl".
QString commandLineProgramName(CommandLineProgram program);

// What the command line asks for. Parsing only decides this; the entry carries it out.
struct CommandLine {
    enum class Request {
        RunProgram,  // the program proper
        ShowHelp,    // print the usage, status 0
        ShowVersion, // print "orvane VERSION", status 0
        // Asks the running program, never starts one.
        SetMode,     // --mode WORD
        ToggleGMode, // --toggle-g-mode
        ShowStatus,  // --status, with json --status --json, with follow --follow (client)
        SetFanCurve, // --fan-curve UNIT POINTS, or UNIT off
        ShowHistory, // --history --csv, with sinceMinutes --since MINUTES
        Invalid,     // options that do not go together, or a value refused: error says why,
                     // status 1
    };
    Request request = Request::RunProgram;
    bool startMinimized = false;
    QString mode = {}; // SetMode: the word as given, checked by whoever knows the modes
    // SetFanCurve: the fan, and the curve it is to follow; none for "off", its slider again.
    FanUnit fanUnit = FanUnit::GPU;
    std::optional<FanCurve> fanCurve = {};
    bool json = false;
    bool follow = false;
    // ShowHistory: the minutes back from now to print; nothing for all that is kept.
    std::optional<int> sinceMinutes = {};
    bool csv = false;
    QString error = {};
};

// ARGUMENTS as the process got them, the program path first. Arguments that name no option
// are ignored without a message.
CommandLine parseCommandLine(const QStringList& arguments,
                             CommandLineProgram program = CommandLineProgram::Orvane);
QStringList commandLineArguments(int argc, const char* const argv[]);

// The most --since takes: the history keeps a day.
inline constexpr int HISTORY_MAX_MINUTES = 24 * 60;

// The texts of the two answers, each ending with a newline.
QString commandLineHelp(CommandLineProgram program = CommandLineProgram::Orvane);
QString commandLineVersion(CommandLineProgram program = CommandLineProgram::Orvane);
