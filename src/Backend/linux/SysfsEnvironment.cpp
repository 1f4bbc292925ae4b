// SPDX-License-Identifier: GPL-3.0-or-later
#include "SysfsEnvironment.h"

#include "Diagnostics.h"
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

// The laptop's device, waited for up to the bound while only devices found by their files (or
// none) are there; ARRIVALS are kept where the laptop's device is still to come. They are heard
// before the first look, so that a device added meanwhile is not missed.
std::optional<HwmonLaptop> laptopIn(const std::string& sysfs, const DeviceWait& wait,
                                    std::shared_ptr<DeviceArrivals>& arrivals) {
    arrivals = wait.arrivals ? wait.arrivals() : nullptr;
    auto laptop = findHwmonLaptop(sysfs);
    if ((laptop && laptop->ofTheLaptopsDriver) || !arrivals) {
        arrivals.reset();
        return laptop;
    }
    printDiagnostic("Waiting up to " + std::to_string(wait.bound.count() / 1000) +
                    " s for the laptop's fan device");
    const auto deadline = std::chrono::steady_clock::now() + wait.bound;
    for (auto left = wait.bound; left.count() > 0;
         left = std::chrono::duration_cast<std::chrono::milliseconds>(
             deadline - std::chrono::steady_clock::now())) {
        if (!arrivals->arrived(left)) {
            break;
        }
        laptop = findHwmonLaptop(sysfs);
        if (laptop && laptop->ofTheLaptopsDriver) {
            arrivals.reset();
            return laptop;
        }
    }
    if (laptop) {
        printDiagnostic("The laptop's fan device did not come: reading " + laptop->directory +
                        ", found by its files, until it does");
    }
    return laptop;
}

class SysfsEnvironment : public FirmwareEnvironment {
public:
    SysfsEnvironment(std::string root, std::function<std::shared_ptr<PlatformProfile>()> profile,
                     DeviceWait wait)
        : _root(std::move(root)), _makeProfile(std::move(profile)), _wait(std::move(wait)) {}

    std::unique_ptr<FirmwareClass> firmwareClass() override {
        // Joined as a path: "/" + "/sys" would give "//sys", which umockdev's preload (and any
        // tool that compares prefixes) does not take for /sys.
        const std::string sysfs = (std::filesystem::path(_root) / "sys").string();
        std::shared_ptr<DeviceArrivals> arrivals;
        auto laptop = laptopIn(sysfs, _wait, arrivals);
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
                                         profile ? _makeProfile : nullptr, std::move(arrivals)};
        return std::make_unique<SysfsClass>(std::make_shared<SysfsFirmware>(
            std::move(*laptop), std::move(profile), std::move(findAgain)));
    }
    std::unique_ptr<HardwareInfoSource> defaultNamespace() override {
        return linuxHardwareInfo(_root);
    }

private:
    std::string _root;
    std::function<std::shared_ptr<PlatformProfile>()> _makeProfile;
    DeviceWait _wait;
};

} // namespace

std::unique_ptr<FirmwareEnvironment>
sysfsEnvironment(const std::string& root,
                 std::function<std::shared_ptr<PlatformProfile>()> makeProfile, DeviceWait wait) {
    return std::make_unique<SysfsEnvironment>(root, std::move(makeProfile), std::move(wait));
}

std::unique_ptr<FirmwareEnvironment> platformEnvironment() {
    return sysfsEnvironment(
        "/",
        [] {
            std::shared_ptr<PlatformProfile> kernel = kernelPlatformProfile("/sys");
            // The daemon's own profiles without a kernel one are no firmware's.
            std::shared_ptr<PlatformProfile> profile =
                kernel ? throughPowerProfilesDaemon(kernel) : nullptr;
            if (!profile) {
                profile = kernel;
            }
            return profile;
        },
        // Long enough for a driver loaded late at log-on; a machine without the laptop's driver
        // waits it once at each start.
        DeviceWait{std::chrono::seconds(5),
                   [] { return std::shared_ptr<DeviceArrivals>(hwmonArrivals()); }});
}
