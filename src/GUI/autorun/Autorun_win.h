// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The Windows registration's own pieces, so that tests can run them against the real Task
// Scheduler and check each one.

#include "Autorun.h"

#include <QString>
#include <optional>

// The Task Scheduler through its COM interface, as this process's account. Each returns 0, or
// the failing call's HRESULT after one diagnostic line in the system's words.
// Registers the definition as the task AUTORUN_TASK_NAME, or replaces the task of that name.
int registerLogonTask(const QString& definitionXml);
// Fails when there is no such task.
int deleteLogonTask();
// The definition the scheduler holds for the task AUTORUN_TASK_NAME; none when there is no such
// task or it cannot be read (then after one diagnostic line).
std::optional<QString> registeredTaskXml();

// The "DOMAIN\user" name of the account this process runs as; empty if the system cannot tell.
QString currentAccount();
