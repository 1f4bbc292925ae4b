// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The task ORVANE as the Task Scheduler gives it back, read past the code under test.

#include "Autorun.h"
#include "wmi/ComSupport_win.h"

#include <QString>
#include <optional>
#include <taskschd.h>

// The definition the scheduler holds for the task, or none when there is no such task (or the
// scheduler cannot be reached, which the tests' own registrations then show).
inline std::optional<QString> storedTaskXml() {
    initializeCom();
    ComPtr<ITaskService> service;
    ComPtr<ITaskFolder> root;
    ComPtr<IRegisteredTask> task;
    const Variant none;
    BSTR xml = nullptr;
    if (FAILED(CoCreateInstance(CLSID_TaskScheduler, nullptr, CLSCTX_INPROC_SERVER,
                                IID_ITaskService, service.putVoid())) ||
        FAILED(service->Connect(none.value(), none.value(), none.value(), none.value())) ||
        FAILED(service->GetFolder(Bstr(L"\\"), root.put())) ||
        FAILED(root->GetTask(Bstr(AUTORUN_TASK_NAME.toStdWString()), task.put())) ||
        FAILED(task->get_Xml(&xml)))
        return std::nullopt;
    const QString text = QString::fromWCharArray(xml);
    SysFreeString(xml);
    return text;
}
