// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "FirmwareInstance.h"

#include <map>
#include <string>
#include <vector>

// Properties of one instance; an absent key means the instance has no such property.
using InstanceProperties = std::map<std::string, OutParameter>;

// Instances of Win32_Processor and Win32_VideoController, from WMI or a stand-in.
class HardwareInfoSource {
public:
    virtual ~HardwareInfoSource() = default;
    // In the platform's order; may throw PlatformError.
    virtual std::vector<InstanceProperties> instances(const std::string& className) = 0;
};
