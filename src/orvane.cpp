// SPDX-License-Identifier: GPL-3.0-or-later
#include "AppLock.h"
#include "CommandLine.h"
#include "CommandLineAnswer.h"
#include "ControlClient.h"
#include "Diagnostics.h"
#include "Dialogs.h"
#include "ProcessEnd.h"
#include "ProcessHardening.h"
#include "Program.h"
#include "ProgramLog.h"
#include "RunMarker.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace {

// Held until the process ends; the system releases it then.
void createAppLockFile(const QString& path) {
    [[maybe_unused]] static const AppLock* const lock = new AppLock(path);
}

// One marker per lock, as each executable path runs an instance of its own: the lock's name
// with the marker's extension.
std::string runMarkerName(const QString& lockPath) {
    return QFile::encodeName(QFileInfo(lockPath).completeBaseName()).toStdString() + ".running";
}

// The running program's answer to the command line, or why there is none. A client has no
// window and takes no lock; the bus needs the application object, which is given the program's
// name only, so that no argument reaches Qt. It ends as the program does, with no destructor
// run: Qt's bus thread may still be handling a late message of the bus then.
[[noreturn]] void askRunningProgram(char* argv[], const ControlRequest& request,
                                    bool json = false) {
    static int qtArgc = 1;
    [[maybe_unused]] const auto* application = new QCoreApplication(qtArgc, argv);
    const ControlOutcome outcome =
        runControlCommand(request, json, commandLineProgramName(CommandLineProgram::Orvane));
    if (outcome.failed) {
        showCommandLineError(outcome.text);
        endProcess(1);
    }
    endProcess(outcome.text.isEmpty() || showCommandLineAnswer(outcome.text) ? 0 : 1);
}

} // namespace

namespace orvane {

// The program proper; the entry below runs it.
int main(const char* argv0, bool startMinimized) {
    const QString lockPath = lockFilePath(startedExecutablePath(argv0));
    try {
        createAppLockFile(lockPath);
    } catch (const LockHeldElsewhere&) {
        errorExit(QStringLiteral("Another instance of this app is already running"));
    } catch (const std::exception& error) {
        // Not another instance: a lock that cannot be used, which the user can put right.
        printDiagnostic(error.what());
        errorExit(QStringLiteral("Couldn't take the single-instance lock."),
                  QString::fromUtf8(error.what()));
    }
    // Only now: before the lock, the marker found may be a running instance's. Every end the
    // program chooses removes it; what is left tells the next start of a death.
    if (const std::optional<std::string> line = markRun(runMarkerName(lockPath)))
        printDiagnostic(*line);
    addProcessEndStep(unmarkRun);
    return runApp(startMinimized);
}

// The program proper, or an answer printed before any of it starts (the help, the version, the
// running program's): no log, lock or window.
// notTaken: what the hardening did not take from the environment, told once the program starts.
int run(int argc, char* argv[], const std::vector<std::string>& notTaken) {
    const CommandLine commandLine = parseCommandLine(commandLineArguments(argc, argv));
    switch (commandLine.request) {
    case CommandLine::Request::ShowHelp:
        return showCommandLineAnswer(commandLineHelp()) ? 0 : 1;
    case CommandLine::Request::ShowVersion:
        return showCommandLineAnswer(commandLineVersion()) ? 0 : 1;
    case CommandLine::Request::Invalid:
        showCommandLineError(commandLine.error + u'\n');
        return 1;
    case CommandLine::Request::SetMode:
        askRunningProgram(argv, {ControlRequest::Kind::SetMode, commandLine.mode});
    case CommandLine::Request::ToggleGMode:
        askRunningProgram(argv, {ControlRequest::Kind::ToggleGMode});
    case CommandLine::Request::ShowStatus:
        askRunningProgram(argv, {ControlRequest::Kind::Status}, commandLine.json);
    case CommandLine::Request::SetFanCurve:
        askRunningProgram(argv, fanCurveControlRequest(commandLine.fanUnit, commandLine.fanCurve));
    case CommandLine::Request::ShowHistory:
        askRunningProgram(argv, historyRequest(commandLine.sinceMinutes));
    case CommandLine::Request::RunProgram:
        break;
    }
    // Open before the first line, so that the log holds it too; stdout starts with it all the same.
    const std::optional<std::string> noLog = startProgramLog();
    printDiagnostic("Starting");
    for (const std::string& line : notTaken)
        printDiagnostic(line);
    if (noLog)
        printDiagnostic(*noLog);
    return main(argc > 0 ? argv[0] : nullptr, commandLine.startMinimized);
}

} // namespace orvane

int main(int argc, char* argv[]) {
    // A reader that goes away (orvane | head) must not end the program in the mode it runs.
    failWritesToClosedPipes();
    const std::vector<std::string> notTaken = hardenProcess();
    return orvane::run(argc, argv, notTaken);
}
