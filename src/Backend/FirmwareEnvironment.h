// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "FirmwareInstance.h"
#include "HardwareInfoSource.h"

#include <memory>
#include <vector>

// The firmware's WMI class, DOVOWmiMethodFunction.
class FirmwareClass {
public:
    virtual ~FirmwareClass() = default;
    // The class's instances in the platform's order; throws PlatformError.
    virtual std::vector<std::shared_ptr<FirmwareInstance>> instances() = 0;
};

// Where the thermal facade finds the firmware and the hardware names.
class FirmwareEnvironment {
public:
    virtual ~FirmwareEnvironment() = default;
    // The class DOVOWmiMethodFunction in root\WMI; throws PlatformError.
    virtual std::unique_ptr<FirmwareClass> firmwareClass() = 0;
    // The default namespace, with Win32_Processor and Win32_VideoController; throws PlatformError.
    virtual std::unique_ptr<HardwareInfoSource> defaultNamespace() = 0;
};

// The machine's own WMI (one implementation per platform).
std::unique_ptr<FirmwareEnvironment> platformEnvironment();

// The simulated firmware when ORVANE_FIRMWARE asks for it and the build has one, the platform's
// WMI otherwise.
std::unique_ptr<FirmwareEnvironment> selectedEnvironment();
