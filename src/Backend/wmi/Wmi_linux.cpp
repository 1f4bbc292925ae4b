// SPDX-License-Identifier: GPL-3.0-or-later
#include "FirmwareEnvironment.h"
#include "HardwareInfo_linux.h"
#include "PlatformError.h"

namespace {

// For systems without WMI: asking for the firmware class throws PlatformError, while hardware
// queries go to the file-based source at its default root and keep working.
class LinuxEnvironment : public FirmwareEnvironment {
public:
    std::unique_ptr<FirmwareClass> firmwareClass() override {
        throw PlatformError("WMI is not available on this system");
    }
    std::unique_ptr<HardwareInfoSource> defaultNamespace() override { return linuxHardwareInfo(); }
};

} // namespace

std::unique_ptr<FirmwareEnvironment> platformEnvironment() {
    return std::make_unique<LinuxEnvironment>();
}
