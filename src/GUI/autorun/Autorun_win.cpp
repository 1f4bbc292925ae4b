// SPDX-License-Identifier: GPL-3.0-or-later
#include "Autorun_win.h"

#include "AutorunExecutableAcl_win.h"
#include "AutorunHeal.h"
#include "Diagnostics.h"
#include "PlatformError.h"
#include "Resources.h"
#include "wmi/ComSupport_win.h"

#include <QDir>
#include <functional>
#include <string>
#include <taskschd.h>
#include <vector>
#define SECURITY_WIN32
#include <security.h>

namespace {

// Runs one operation on the Task Scheduler's root folder. The first failing call ends it with
// one diagnostic line, "action: what the system says", and its HRESULT as the status.
int onRootFolder(const std::string& action,
                 const std::function<HRESULT(ITaskFolder& root)>& operation) {
    // Until COM is up, a failure means COM itself could not be used.
    HRESULT result = CO_E_NOTINITIALIZED;
    // The COM pointers live inside this block, so they are released before the handler runs.
    // result is declared outside it because the handler returns it.
    try {
        initializeCom();
        ComPtr<ITaskService> service;
        result = CoCreateInstance(CLSID_TaskScheduler, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_ITaskService, service.putVoid());
        // Empty variants make Connect use the local computer and the account of this process.
        const Variant none;
        if (SUCCEEDED(result))
            result = service->Connect(none.value(), none.value(), none.value(), none.value());
        ComPtr<ITaskFolder> root;
        if (SUCCEEDED(result))
            result = service->GetFolder(Bstr(L"\\"), root.put());
        // Each step runs only if the one before succeeded, so result still holds the first failure
        // when it reaches check, and the operation never sees a folder that was not opened.
        if (SUCCEEDED(result))
            result = operation(*root.get());
        // The one place where a failed HRESULT turns into the exception handled below. Success
        // codes other than S_OK pass and end as 0 too.
        check(result, action);
        return 0;
    } catch (const PlatformError& error) {
        printDiagnostic(error.what());
        return static_cast<int>(result);
    }
}

std::wstring taskName() {
    return AUTORUN_TASK_NAME.toStdWString();
}

// The scheduler expands variables in a task's command (%ProgramFiles%\...) when it starts it.
bool isStartableCommand(const QString& command) {
    const std::wstring text = command.toStdWString();
    // Without a buffer the call returns the size needed in characters, with the terminating null
    // included.
    const DWORD size = ExpandEnvironmentStringsW(text.c_str(), nullptr, 0);
    std::vector<wchar_t> expanded(size);
    // The second call must report the same size; a different one means the variables changed in
    // between and the buffer cannot be relied on. The command is then tested unexpanded. Normally
    // %ProgramFiles%\Orvane\orvane.exe is tested as C:\Program Files\Orvane\orvane.exe.
    if (size == 0 || ExpandEnvironmentStringsW(text.c_str(), expanded.data(), size) != size)
        return isExecutableFile(command);
    return isExecutableFile(QString::fromWCharArray(expanded.data()));
}

} // namespace

int registerLogonTask(const QString& definitionXml) {
    return onRootFolder("Could not register the log-on task " + AUTORUN_TASK_NAME.toStdString(),
                        [&definitionXml](ITaskFolder& root) {
                            const Variant none;
                            ComPtr<IRegisteredTask> task;
                            // The interactive token logon type runs the task in the session of the
                            // user who is logged on, so no password is passed or stored. The Bstr
                            // temporaries live until the call has returned.
                            return root.RegisterTask(
                                Bstr(taskName()), Bstr(definitionXml.toStdWString()),
                                TASK_CREATE_OR_UPDATE, none.value(), none.value(),
                                TASK_LOGON_INTERACTIVE_TOKEN, none.value(), task.put());
                        });
}

int deleteLogonTask() {
    // The HRESULT of DeleteTask goes back unfiltered, so a missing task is reported as a failure
    // here, unlike in registeredTaskXml.
    return onRootFolder("Could not delete the log-on task " + AUTORUN_TASK_NAME.toStdString(),
                        [](ITaskFolder& root) { return root.DeleteTask(Bstr(taskName()), 0); });
}

std::optional<QString> registeredTaskXml() {
    std::optional<QString> xml;
    const int status =
        onRootFolder("Could not read the log-on task " + AUTORUN_TASK_NAME.toStdString(),
                     [&xml](ITaskFolder& root) {
                         // xml is set only at the very end of this operation. A missing task
                         // therefore leaves with success and no text, and the caller gets none
                         // without a diagnostic line.
                         ComPtr<IRegisteredTask> task;
                         HRESULT result = root.GetTask(Bstr(taskName()), task.put());
                         // No such task: there is nothing to read, which is no failure.
                         if (result == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) ||
                             result == HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND))
                             return S_OK;
                         // get_Xml hands over ownership of the string. fromWCharArray copies it,
                         // so it can be freed straight afterwards.
                         BSTR text = nullptr;
                         if (SUCCEEDED(result))
                             result = task->get_Xml(&text);
                         if (SUCCEEDED(result)) {
                             xml = QString::fromWCharArray(text);
                             SysFreeString(text);
                         }
                         return result;
                     });
    return status == 0 ? xml : std::nullopt;
}

QString currentAccount() {
    ULONG size = 0;
    // Meant to fail: with no buffer it only stores the size needed, with the terminating null. A
    // size still at 0 means there is no name to be had.
    GetUserNameExW(NameSamCompatible, nullptr, &size);
    if (size == 0)
        return {};
    std::vector<wchar_t> name(size);
    if (!GetUserNameExW(NameSamCompatible, name.data(), &size))
        return {};
    return QString::fromWCharArray(name.data(), static_cast<int>(size));
}

int autorunTask(const QString& action) {
    // Any action but "add" deletes the task.
    if (action != QLatin1String("add"))
        return deleteLogonTask();
    // The check and the registration are handed over as functions, so addLogonTask needs no Task
    // Scheduler or access control code of its own.
    return addLogonTask(QDir::toNativeSeparators(executableFilePath()), currentAccount(),
                        resourcePath(QStringLiteral("orvane_task.xml")),
                        {executableReplaceableBecause, registerLogonTask});
}

// The task starts the program elevated: an executable others can replace stays unregistered,
// as with "Enable autorun".
LogonEntryHost logonEntryHost() {
    return {[]() -> std::optional<QString> {
                const std::optional<QString> xml = registeredTaskXml();
                if (!xml)
                    return std::nullopt;
                // A task without a readable command gives an empty string, not none;
                // entryNeedsRepointing leaves both alone.
                return QDir::toNativeSeparators(taskCommand(*xml));
            },
            isStartableCommand, executableReplaceableBecause,
            [](const QString& exePath) {
                // The definition is read afresh rather than kept from the earlier look, so the new
                // command goes into what the scheduler holds at this moment.
                const std::optional<QString> xml = registeredTaskXml();
                return xml ? repointLogonTask(exePath, *xml, registerLogonTask) : 1;
            },
            Qt::CaseInsensitive};
}
