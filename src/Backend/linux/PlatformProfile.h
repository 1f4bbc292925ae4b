// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>
#include <string>
#include <vector>

// The machine's thermal profile: the kernel's platform profile, or a service in front of it.
class PlatformProfile {
public:
    virtual ~PlatformProfile() = default;
    // The profile names offered ("balanced", "performance", "custom", ...); throws PlatformError.
    virtual std::vector<std::string> choices() = 0;
    // The profile in force; throws PlatformError.
    virtual std::string current() = 0;
    // The profile the kernel holds, cheap enough to read at every tick; throws PlatformError.
    virtual std::string held() { return current(); }
    // Switches to an offered profile; throws PlatformError with the reason when it is refused.
    virtual void select(const std::string& name) = 0;
    // The kernel's file that holds the profile in force, which takes a profile's name written
    // to it; empty where there is none.
    virtual std::string kernelFile() const = 0;
};

// The kernel's platform profile below SYSFS_ROOT ("/sys" on a real machine); nullptr when the
// machine has none.
std::unique_ptr<PlatformProfile> kernelPlatformProfile(const std::string& sysfsRoot);

// power-profiles-daemon on the system bus in front of KERNEL, so the desktop's power menu and this
// program agree; nullptr when the daemon does not run. Names the daemon does not offer ("custom")
// go to KERNEL directly.
std::unique_ptr<PlatformProfile>
throughPowerProfilesDaemon(std::shared_ptr<PlatformProfile> kernel);
