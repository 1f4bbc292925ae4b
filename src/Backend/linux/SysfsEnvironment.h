// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "DeviceArrivals.h"
#include "FirmwareEnvironment.h"
#include "PlatformProfile.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

// How long the class lookup waits for the laptop's hwmon device when it is not there yet (its
// driver loads late at log-on), and where the devices added meanwhile and later are heard of
// (null: never, and no wait).
struct DeviceWait {
    std::chrono::milliseconds bound{};
    std::function<std::shared_ptr<DeviceArrivals>()> arrivals;
};

// The firmware as the kernel publishes it below ROOT ("/" on a real machine): the laptop's hwmon
// device in ROOT/sys and the profile that MAKE_PROFILE gives (null for none), asked for at the
// class lookup; the hardware names as linuxHardwareInfo(ROOT) finds them.
std::unique_ptr<FirmwareEnvironment>
sysfsEnvironment(const std::string& root,
                 std::function<std::shared_ptr<PlatformProfile>()> makeProfile,
                 DeviceWait wait = {});
