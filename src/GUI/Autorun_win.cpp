#include "Autorun_win.h"

#include "Diagnostics.h"
#include "Resources.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <vector>
#include <windows.h>
#define SECURITY_WIN32
#include <security.h>

namespace {

void printLine(const QString& line) {
    const QByteArray utf8 = line.toUtf8();
    printDiagnostic(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

// Console tools write to a pipe in the OEM code page (850 on a German system), which is not
// the ANSI code page that QString::fromLocal8Bit assumes.
QString fromOemCodePage(const QByteArray& bytes) {
    if (bytes.isEmpty())
        return {};
    const int size = static_cast<int>(bytes.size());
    const int length = MultiByteToWideChar(CP_OEMCP, 0, bytes.constData(), size, nullptr, 0);
    if (length <= 0)
        return QString::fromLatin1(bytes);
    std::vector<wchar_t> text(static_cast<std::size_t>(length));
    MultiByteToWideChar(CP_OEMCP, 0, bytes.constData(), size, text.data(), length);
    return QString::fromWCharArray(text.data(), length);
}

} // namespace

// An argument list, not a command line: no character in a path can change the command.
int runConsoleTool(const QString& program, const QStringList& arguments, int timeoutMs,
                   QString* output) {
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setProcessChannelMode(QProcess::MergedChannels);
    // schtasks asks "(Y/N)?" before it replaces a task; an open input pipe would leave it
    // waiting for the answer until the time limit.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setCreateProcessArgumentsModifier(
        [](QProcess::CreateProcessArguments* args) { args->flags |= CREATE_NO_WINDOW; });
    process.start();
    if (!process.waitForStarted()) {
        printLine(QStringLiteral("Could not run %1: %2")
                      .arg(QDir::toNativeSeparators(program), process.errorString()));
        return CONSOLE_TOOL_NOT_RUN;
    }
    const bool finished =
        process.waitForFinished(timeoutMs) || process.state() == QProcess::NotRunning;
    if (!finished) {
        process.kill();
        process.waitForFinished();
    }
    if (output)
        *output = fromOemCodePage(process.readAll());
    if (!finished) {
        printLine(QStringLiteral("%1 did not finish within %2 ms and was stopped")
                      .arg(QDir::toNativeSeparators(program))
                      .arg(timeoutMs));
        return CONSOLE_TOOL_NOT_RUN;
    }
    if (process.exitStatus() != QProcess::NormalExit) {
        printLine(QStringLiteral("%1 ended abnormally (0x%2)")
                      .arg(QDir::toNativeSeparators(program))
                      .arg(static_cast<unsigned>(process.exitCode()), 8, 16, QLatin1Char('0')));
        return CONSOLE_TOOL_NOT_RUN;
    }
    return process.exitCode();
}

// From the system directory: the program runs elevated, and a schtasks.exe in the current
// directory must not be the one that runs.
QString schtasksPath() {
    wchar_t directory[MAX_PATH];
    const UINT length = GetSystemDirectoryW(directory, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return QStringLiteral("C:\\Windows\\System32\\schtasks.exe");
    return QString::fromWCharArray(directory, static_cast<int>(length)) +
           QStringLiteral("\\schtasks.exe");
}

int runSchtasks(const QStringList& arguments, QString* output) {
    return runConsoleTool(schtasksPath(), arguments, SCHTASKS_TIMEOUT_MS, output);
}

QString currentAccount() {
    ULONG size = 0;
    GetUserNameExW(NameSamCompatible, nullptr, &size);
    if (size == 0)
        return {};
    std::vector<wchar_t> name(size);
    if (!GetUserNameExW(NameSamCompatible, name.data(), &size))
        return {};
    return QString::fromWCharArray(name.data(), static_cast<int>(size));
}

// The shipped template stays untouched; the filled copy is the user's own.
QString taskDefinitionPath() {
    const QString dataDir = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    return dataDir.isEmpty() ? QString() : dataDir + QStringLiteral("/orvane_task.xml");
}

int autorunTask(const QString& action, const SchtasksRunner& runTool) {
    if (action != QLatin1String("add"))
        return unregisterTask(runTool);
    return registerTask(QDir::toNativeSeparators(executableFilePath()), currentAccount(),
                        resourcePath(QStringLiteral("orvane_task.xml")), taskDefinitionPath(),
                        runTool);
}

int autorunTask(const QString& action) {
    return autorunTask(action, [](const QStringList& arguments) { return runSchtasks(arguments); });
}
