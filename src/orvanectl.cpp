// SPDX-License-Identifier: GPL-3.0-or-later
// The client for scripts, panels and key bindings: asks the running program through its control
// channel and exits. It links no widget module and needs no rights of its own, so it starts fast
// wherever it is called from.
#include "CommandLine.h"
#include "CommandLineAnswer.h"
#include "ControlClient.h"
#include "Diagnostics.h"

#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>

namespace {

// Ends without running a destructor: Qt's bus thread may still be handling a late message.
[[noreturn]] void endWith(int status) {
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}

// The running program's answer, or why there is none. The application object is given the
// program's name only, so that no argument reaches Qt.
[[noreturn]] void ask(char* argv[], const CommandLine& commandLine) {
    static int qtArgc = 1;
    [[maybe_unused]] const auto* application = new QCoreApplication(qtArgc, argv);
    const QString name = commandLineProgramName(CommandLineProgram::Client);
    if (commandLine.follow)
        endWith(followRunningProgram(commandLine.json, name, showCommandLineAnswer,
                                     [](const QString& text) { showCommandLineError(text); }));
    ControlRequest request{ControlRequest::Kind::Status};
    if (commandLine.request == CommandLine::Request::SetMode)
        request = {ControlRequest::Kind::SetMode, commandLine.mode};
    else if (commandLine.request == CommandLine::Request::ToggleGMode)
        request = {ControlRequest::Kind::ToggleGMode};
    else if (commandLine.request == CommandLine::Request::ShowHistory)
        request = historyRequest(commandLine.sinceMinutes);
    else if (commandLine.request == CommandLine::Request::SetFanCurve)
        request = fanCurveControlRequest(commandLine.fanUnit, commandLine.fanCurve);
    const ControlOutcome outcome = runControlCommand(request, commandLine.json, name);
    if (outcome.failed) {
        showCommandLineError(outcome.text);
        endWith(1);
    }
    endWith(outcome.text.isEmpty() || showCommandLineAnswer(outcome.text) ? 0 : 1);
}

} // namespace

int main(int argc, char* argv[]) {
    // A reader that goes away (orvanectl --status --follow | head) ends the stream with status 1.
    failWritesToClosedPipes();
    const CommandLine commandLine =
        parseCommandLine(commandLineArguments(argc, argv), CommandLineProgram::Client);
    switch (commandLine.request) {
    case CommandLine::Request::ShowHelp:
        return showCommandLineAnswer(commandLineHelp(CommandLineProgram::Client)) ? 0 : 1;
    case CommandLine::Request::ShowVersion:
        return showCommandLineAnswer(commandLineVersion(CommandLineProgram::Client)) ? 0 : 1;
    case CommandLine::Request::Invalid:
        showCommandLineError(commandLine.error + u'\n');
        return 1;
    case CommandLine::Request::RunProgram:
        // Nothing asked: the client only asks, so it says how.
        std::fputs(qPrintable(commandLineHelp(CommandLineProgram::Client)), stderr);
        return 1;
    case CommandLine::Request::ShowHistory:
    case CommandLine::Request::SetMode:
    case CommandLine::Request::ToggleGMode:
    case CommandLine::Request::ShowStatus:
    case CommandLine::Request::SetFanCurve:
        ask(argv, commandLine);
    }
    return 1;
}
