// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <optional>
#include <windows.h>

// The system's power status (GetSystemPowerStatus); none when the call fails.
std::optional<SYSTEM_POWER_STATUS> systemPowerStatus();

// Tests: the status the watch reads instead of the system's; an empty function restores it.
void setSystemPowerStatusForTesting(std::function<std::optional<SYSTEM_POWER_STATUS>()> status);
