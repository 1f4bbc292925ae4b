// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "FirmwareEnvironment.h"
#include "PlatformProfile.h"

#include <functional>
#include <memory>
#include <string>

// The firmware as the kernel publishes it below ROOT ("/" on a real machine): the laptop's hwmon
// device in ROOT/sys and the profile that MAKE_PROFILE gives (null for none), asked for at the
// class lookup; the hardware names as linuxHardwareInfo(ROOT) finds them.
std::unique_ptr<FirmwareEnvironment>
sysfsEnvironment(const std::string& root,
                 std::function<std::shared_ptr<PlatformProfile>()> makeProfile);
