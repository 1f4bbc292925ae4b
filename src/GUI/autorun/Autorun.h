// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <functional>

// Registers ("add") or removes (any other action) the program's start at log-on: a Task
// Scheduler task "ORVANE" on Windows, an XDG autostart entry elsewhere. Returns 0 on success,
// the registration's failure status, or one of the AUTORUN_ codes below.
int autorunTask(const QString& action);

// The running program cannot be registered: on Windows its path does not end with ".exe", on
// other systems it is not a regular executable file. Nothing was read, written or run.
inline constexpr int AUTORUN_NOT_EXECUTABLE = -100;
// The template could not be read or filled. No task was registered and one diagnostic line names
// the file and the reason; callers show no message box.
inline constexpr int AUTORUN_TEMPLATE_UNUSABLE = -101;
// Users other than administrators and the system (Windows), root and the user (elsewhere) can
// change the executable or its folder, so a start at every log-on (elevated, on Windows) would
// run whatever they put there. Nothing was registered; one diagnostic line says who may change
// what.
inline constexpr int AUTORUN_EXECUTABLE_REPLACEABLE = -102;

inline const QString EXE_FILE_PATH_PLACEHOLDER = QStringLiteral("<!--EXE_FILE_PATH-->");
// The account whose log-on starts the task; without it a log-on trigger fires for every user.
inline const QString USER_ID_PLACEHOLDER = QStringLiteral("<!--USER_ID-->");
inline const QString AUTORUN_TASK_NAME = QStringLiteral("ORVANE");

// The pieces of autorunTask, portable so that every platform's logic is tested everywhere.

// & < > " ' as XML character references, so the text cannot end an element or an attribute.
QString xmlEscaped(const QString& text);
// One Exec argument of a Desktop Entry, quoted where needed and escaped for both the argument
// quoting and the string value, so the launcher hands over exactly this path.
QString desktopExecArgument(const QString& path);
// Text as a Desktop Entry string value: backslashes and control characters escaped.
QString desktopStringValue(const QString& text);

// The templates filled: every placeholder replaced, escaped for the file it goes into.
QString fillTaskTemplate(QString text, const QString& exePath, const QString& userId);
QString fillAutostartTemplate(QString text, const QString& exePath);

// The exact, case-sensitive ".exe" test.
bool hasExeSuffix(const QString& path);
// The filled task definition as the Task Scheduler is handed it: as UTF-16 text in memory, with
// an XML declaration that says so.
QString taskDefinitionXml(const QString& xml);

// What the Windows registration needs of the system; tests replace it.
struct LogonTaskHost {
    // Why users other than administrators and the system could replace the executable at
    // exePath, for one diagnostic line; empty when they cannot.
    std::function<QString(const QString& exePath)> replaceableBecause;
    // Registers the definition as the task AUTORUN_TASK_NAME, replacing a task of that name;
    // returns 0 or a failure status.
    std::function<int(const QString& definitionXml)> registerDefinition;
};

// The Windows registration: refuses an executable that ordinary users could replace (the task
// starts it elevated at every log-on), fills the template with the executable's path and the
// account, and hands the definition to the host.
int addLogonTask(const QString& exePath, const QString& userId, const QString& templatePath,
                 const LogonTaskHost& host);

// The Windows re-pointing: the task's definition as the scheduler holds it, with only its command
// replaced by exePath, handed to registerDefinition; a disabled task stays disabled, and what
// the user changed of it stays as well.
int repointLogonTask(const QString& exePath, const QString& definitionXml,
                     const std::function<int(const QString& definitionXml)>& registerDefinition);

// The XDG registration: refuses an executable that replaceableBecause says others could replace
// (the entry starts it at every log-on with the user's rights), then writes the entry at
// entryPath filled from the template; 1 when it cannot be written. Removing returns 1 when there
// was no entry or it could not be deleted.
int addAutostartEntry(const QString& exePath, const QString& templatePath, const QString& entryPath,
                      const std::function<QString(const QString& exePath)>& replaceableBecause);
int removeAutostartEntry(const QString& entryPath);
// The entry at entryPath pointed at exePath, every other key and argument of it kept; 1 when it
// cannot be read or written.
int repointAutostartEntry(const QString& exePath, const QString& entryPath);
