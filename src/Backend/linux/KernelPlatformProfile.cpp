// SPDX-License-Identifier: GPL-3.0-or-later
#include "PlatformError.h"
#include "PlatformProfile.h"
#include "SysfsAttributes.h"
#include "WriteFailure.h"

namespace {

// One profile file and its list of choices.
class KernelPlatformProfile : public PlatformProfile {
public:
    KernelPlatformProfile(std::string profilePath, std::string choicesPath)
        : _profilePath(std::move(profilePath)), _choicesPath(std::move(choicesPath)) {}

    std::vector<std::string> choices() override { return words(read(_choicesPath)); }
    std::string current() override { return read(_profilePath); }
    void select(const std::string& name) override {
        if (const int error = writeAttribute(_profilePath, name)) {
            throwWriteFailure(_profilePath, error);
        }
    }
    std::string kernelFile() const override { return _profilePath; }

private:
    static std::string read(const std::string& path) {
        auto text = readAttribute(path);
        if (!text) {
            throw PlatformError("Cannot read " + path);
        }
        return std::move(*text);
    }

    std::string _profilePath;
    std::string _choicesPath;
};

} // namespace

std::unique_ptr<PlatformProfile> kernelPlatformProfile(const std::string& sysfsRoot) {
    // A class device is one handler's own profile, which the installed udev rule opens to the
    // group; the firmware's legacy file (which drives every handler at once) only without one.
    const std::string classDir = sysfsRoot + "/class/platform-profile";
    std::optional<int> lowest;
    for (const std::string& name : directoryEntries(classDir)) {
        const auto number = deviceNumber(name, "platform-profile-");
        if (number && (!lowest || *number < *lowest) &&
            readAttribute(classDir + "/" + name + "/profile")) {
            lowest = number;
        }
    }
    if (lowest) {
        const std::string device = classDir + "/platform-profile-" + std::to_string(*lowest);
        return std::make_unique<KernelPlatformProfile>(device + "/profile", device + "/choices");
    }
    const std::string legacy = sysfsRoot + "/firmware/acpi/platform_profile";
    if (readAttribute(legacy)) {
        return std::make_unique<KernelPlatformProfile>(legacy, legacy + "_choices");
    }
    return nullptr;
}
