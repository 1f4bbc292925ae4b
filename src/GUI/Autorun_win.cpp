#include "Autorun.h"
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

// schtasks is quick; a tool that hangs this long is treated as failed rather than freezing the
// window for good.
constexpr int SCHTASKS_TIMEOUT_MS = 60000;
constexpr int SCHTASKS_NOT_RUN = -1;

void printLine(const QString& line) {
    const QByteArray utf8 = line.toUtf8();
    printDiagnostic(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

// The "DOMAIN\user" name of the account this process runs as.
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

// From the system directory by full path: the program runs elevated, and a schtasks.exe in
// the current directory must not be the one that runs.
QString schtasksPath() {
    wchar_t directory[MAX_PATH];
    const UINT length = GetSystemDirectoryW(directory, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return QStringLiteral("C:\\Windows\\System32\\schtasks.exe");
    return QString::fromWCharArray(directory, static_cast<int>(length)) +
           QStringLiteral("\\schtasks.exe");
}

// An argument list, not a command line: no character in a path can change the command.
int runSchtasks(const QStringList& arguments) {
    QProcess process;
    process.setProgram(schtasksPath());
    process.setArguments(arguments);
    process.setCreateProcessArgumentsModifier(
        [](QProcess::CreateProcessArguments* args) { args->flags |= CREATE_NO_WINDOW; });
    process.start();
    if (!process.waitForStarted()) {
        printLine(
            QStringLiteral("Could not run %1: %2").arg(process.program(), process.errorString()));
        return SCHTASKS_NOT_RUN;
    }
    if (!process.waitForFinished(SCHTASKS_TIMEOUT_MS)) {
        process.kill();
        process.waitForFinished();
        printLine(QStringLiteral("%1 did not finish").arg(process.program()));
        return SCHTASKS_NOT_RUN;
    }
    if (process.exitStatus() != QProcess::NormalExit)
        return SCHTASKS_NOT_RUN;
    return process.exitCode();
}

} // namespace

int autorunTask(const QString& action) {
    if (action != QLatin1String("add"))
        return unregisterTask(runSchtasks);
    // The shipped template stays untouched; the filled copy is the user's own.
    const QString dataDir = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    const QString taskXmlFilePath =
        dataDir.isEmpty() ? QString() : dataDir + QStringLiteral("/orvane_task.xml");
    return registerTask(QDir::toNativeSeparators(executableFilePath()), currentAccount(),
                        resourcePath(QStringLiteral("orvane_task.xml")), taskXmlFilePath,
                        runSchtasks);
}
