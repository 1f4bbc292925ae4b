// SPDX-License-Identifier: GPL-3.0-or-later
#include "Diagnostics.h"
#include "FirmwareEnvironment.h"

#include <array>
#include <cstdlib>
#include <string>

namespace {

// The variables that development and test builds obey; the window's fail-safe clock reads the
// last (AppGUI_FailsafeClock_simulated.cpp).
constexpr std::array SIMULATION_VARIABLES{"ORVANE_FIRMWARE", "ORVANE_FIRMWARE_LOG",
                                          "ORVANE_FAILSAFE_CLOCK_RATE"};

// An empty value counts as unset, so "ORVANE_FIRMWARE=" draws no message.
bool isSet(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

} // namespace

std::unique_ptr<FirmwareEnvironment> selectedEnvironment() {
    std::string ignored;
    int count = 0;
    for (const char* name : SIMULATION_VARIABLES) {
        if (isSet(name)) {
            // The postfix increment yields 0 for the first name, so " and " lands only between
            // names: both set reads "ORVANE_FIRMWARE and ORVANE_FIRMWARE_LOG are ignored", one
            // alone takes "is".
            ignored += (count++ ? " and " : "") + std::string(name);
        }
    }
    if (count > 0) {
        printDiagnostic(ignored + (count == 1 ? " is" : " are") +
                        " ignored: this build has no simulated firmware");
    }
    return platformEnvironment();
}
