// SPDX-License-Identifier: GPL-3.0-or-later
// PBT_APMRESUMEAUTOMATIC comes with every resume, whether or not a user is present.
#include "Diagnostics.h"
#include "PowerBroadcast_win.h"
#include "SystemResume.h"

void onSystemResume(std::function<void()> resumed) {
    std::string error;
    if (!onPowerBroadcast(PBT_APMRESUMEAUTOMATIC, std::move(resumed), error))
        printDiagnostic("Resume from sleep is not watched: " + error);
}
