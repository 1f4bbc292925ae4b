// SPDX-License-Identifier: GPL-3.0-or-later
#include "PlatformProfile.h"

// Ignores the profile it is given and answers null, so platformEnvironment keeps the kernel's
// profile.
std::unique_ptr<PlatformProfile> throughPowerProfilesDaemon(std::shared_ptr<PlatformProfile>) {
    return nullptr;
}
