// SPDX-License-Identifier: GPL-3.0-or-later
#include "PowerSourceStatus_win.h"

namespace {

// Holds one process-wide function that systemPowerStatus() asks before the system. When it is set,
// its result is returned as it is, so an empty one looks to callers like a failed system call.
std::function<std::optional<SYSTEM_POWER_STATUS>()>& replacement() {
    static std::function<std::optional<SYSTEM_POWER_STATUS>()> status;
    return status;
}

} // namespace

std::optional<SYSTEM_POWER_STATUS> systemPowerStatus() {
    if (replacement())
        return replacement()();
    SYSTEM_POWER_STATUS status{};
    if (!GetSystemPowerStatus(&status))
        return std::nullopt;
    return status;
}

void setSystemPowerStatusForTesting(std::function<std::optional<SYSTEM_POWER_STATUS>()> status) {
    replacement() = std::move(status);
}
