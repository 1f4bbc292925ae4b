// SPDX-License-Identifier: GPL-3.0-or-later
#include "SysfsEnvironment.h"

#include "HwmonLaptop.h"
#include "PlatformError.h"
#include "SysfsFirmware.h"
#include "wmi/HardwareInfo_linux.h"

#include <filesystem>
#include <sys/utsname.h>

namespace {

// What a user can do on a machine where nothing was found to control: the start-up box shows it
// beside the one printed line.
std::string nextSteps(const std::string& found) {
    utsname system{};
    const std::string kernel = ::uname(&system) == 0 ? system.release : "unknown";
    return "Found: " + found + ".\n\n" + "This machine runs Linux " + kernel +
           ". The fan readings and boosts of these laptops come from their platform driver's "
           "hwmon device, which needs Linux 6.15 or later; the modes come from the platform "
           "profile.\n\n"
           "To see what the machine publishes:\n"
           "    grep . /sys/class/hwmon/hwmon*/{name,*_label,pwm*_auto_channels_temp}\n"
           "    cat /sys/firmware/acpi/platform_profile_choices\n\n"
           "Writing the boosts and the profile needs the group orvane: sudo adduser $USER orvane, "
           "then log in again.\n\n"
           "More in Orvane's documentation, \"Linux laptops\".";
}

[[noreturn]] void nothingToControl(const std::string& found) {
    throw ExplainedPlatformError(found, nextSteps(found));
}

class SysfsClass : public FirmwareClass {
public:
    explicit SysfsClass(std::shared_ptr<FirmwareInstance> firmware)
        : _firmware(std::move(firmware)) {}
    std::vector<std::shared_ptr<FirmwareInstance>> instances() override { return {_firmware}; }

private:
    std::shared_ptr<FirmwareInstance> _firmware;
};

class SysfsEnvironment : public FirmwareEnvironment {
public:
    SysfsEnvironment(std::string root, std::function<std::shared_ptr<PlatformProfile>()> profile)
        : _root(std::move(root)), _makeProfile(std::move(profile)) {}

    std::unique_ptr<FirmwareClass> firmwareClass() override {
        // Joined as a path: "/" + "/sys" would give "//sys", which umockdev's preload (and any
        // tool that compares prefixes) does not take for /sys.
        const std::string sysfs = (std::filesystem::path(_root) / "sys").string();
        auto laptop = findHwmonLaptop(sysfs);
        auto profile = _makeProfile();
        if (!profile && (!laptop || !laptop->hasBoost())) {
            // Fans to watch but nothing to switch: no control to take over.
            nothingToControl("no hwmon device with fan boost control and no platform profile "
                             "found");
        }
        if (!laptop) {
            // Without temperatures the fail-safe would hold G mode for good.
            nothingToControl("a platform profile but no hwmon device with fan channels found: "
                             "the fans' temperatures and speeds are needed");
        }
        // The same rules find them again should they go away.
        SysfsFirmware::Finders findAgain{[sysfs] { return findHwmonLaptop(sysfs); },
                                         profile ? _makeProfile : nullptr};
        return std::make_unique<SysfsClass>(std::make_shared<SysfsFirmware>(
            std::move(*laptop), std::move(profile), std::move(findAgain)));
    }
    std::unique_ptr<HardwareInfoSource> defaultNamespace() override {
        return linuxHardwareInfo(_root);
    }

private:
    std::string _root;
    std::function<std::shared_ptr<PlatformProfile>()> _makeProfile;
};

} // namespace

std::unique_ptr<FirmwareEnvironment>
sysfsEnvironment(const std::string& root,
                 std::function<std::shared_ptr<PlatformProfile>()> makeProfile) {
    return std::make_unique<SysfsEnvironment>(root, std::move(makeProfile));
}

std::unique_ptr<FirmwareEnvironment> platformEnvironment() {
    return sysfsEnvironment("/", [] {
        std::shared_ptr<PlatformProfile> kernel = kernelPlatformProfile("/sys");
        // The daemon's own profiles without a kernel one are no firmware's.
        std::shared_ptr<PlatformProfile> profile =
            kernel ? throughPowerProfilesDaemon(kernel) : nullptr;
        if (!profile) {
            profile = kernel;
        }
        return profile;
    });
}
