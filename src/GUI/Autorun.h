#pragma once

#include <QString>
#include <QStringList>
#include <functional>

// Registers ("add") or removes (any other action) the program's start at log-on: a Task
// Scheduler task "ORVANE" on Windows, an XDG autostart entry elsewhere. Returns 0 on success,
// the registration tool's failure status, AUTORUN_NOT_EXECUTABLE, or AUTORUN_TEMPLATE_UNUSABLE.
int autorunTask(const QString& action);

// The running program cannot be registered: on Windows its path does not end with ".exe", on
// other systems it is not a regular executable file. Nothing was read, written or run.
inline constexpr int AUTORUN_NOT_EXECUTABLE = -100;
// The template could not be read, or the filled definition could not be written. No task was
// registered and one diagnostic line names the file and the reason; callers show no message box.
inline constexpr int AUTORUN_TEMPLATE_UNUSABLE = -101;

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

// The templates filled: every placeholder replaced, escaped for the file it goes into.
QString fillTaskTemplate(QString text, const QString& exePath, const QString& userId);
QString fillAutostartTemplate(QString text, const QString& exePath);

QStringList schtasksDeleteArguments();
QStringList schtasksCreateArguments(const QString& taskXmlFilePath);
// The exact, case-sensitive ".exe" test.
bool hasExeSuffix(const QString& path);
// The filled task definition as the Task Scheduler reads it: UTF-16 LE with a byte order mark,
// and an XML declaration that says so.
QByteArray taskDefinitionFile(const QString& xml);

// Runs the Task Scheduler's tool with these arguments; returns its exit status.
using SchtasksRunner = std::function<int(const QStringList& arguments)>;

// The Windows registration: fills the template with the executable's path and the account
// into taskXmlFilePath, then deletes and creates the task through runSchtasks.
int registerTask(const QString& exePath, const QString& userId, const QString& templatePath,
                 const QString& taskXmlFilePath, const SchtasksRunner& runSchtasks);
int unregisterTask(const SchtasksRunner& runSchtasks);

// The XDG registration: the entry at entryPath filled from the template; 1 when it cannot be
// written. Removing returns 1 when there was no entry or it could not be deleted.
int addAutostartEntry(const QString& exePath, const QString& templatePath,
                      const QString& entryPath);
int removeAutostartEntry(const QString& entryPath);
