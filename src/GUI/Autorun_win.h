#pragma once

// The Windows registration's own pieces, so that tests can run them against the real Task
// Scheduler tool and watch each command.

#include "Autorun.h"

#include <QString>
#include <QStringList>

// What a console tool run gives back when it did not run to its end: it could not be started,
// it crashed, or it was stopped after its time limit. A diagnostic line says which.
inline constexpr int CONSOLE_TOOL_NOT_RUN = -1;
// schtasks is quick; one that takes this long is stopped rather than freezing the window for
// good (the commands run on the GUI thread).
inline constexpr int SCHTASKS_TIMEOUT_MS = 60000;

// Runs program (a full path) with these arguments, without a console window and with no input,
// so a tool that asks a question reads the end of its input rather than waiting for an answer.
// Returns its exit status, or CONSOLE_TOOL_NOT_RUN. output, when given, receives everything it
// printed on both channels, decoded from the OEM code page that console tools write in.
int runConsoleTool(const QString& program, const QStringList& arguments, int timeoutMs,
                   QString* output = nullptr);

// schtasks.exe from the system directory, by full path.
QString schtasksPath();
int runSchtasks(const QStringList& arguments, QString* output = nullptr);

// The "DOMAIN\user" name of the account this process runs as; empty if the system cannot tell.
QString currentAccount();
// Where "add" writes the filled task definition: the user's local application data.
// Empty when there is no such directory.
QString taskDefinitionPath();

// autorunTask with the Task Scheduler's tool run through runTool.
int autorunTask(const QString& action, const SchtasksRunner& runTool);
