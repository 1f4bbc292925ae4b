// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <vector>

// The laptop's fans as one hwmon device publishes them.
struct HwmonLaptop {
    struct Fan {
        int channel;                           // N of fanN_*
        bool boost;                            // fanN_boost is there
        std::optional<int> temperatureChannel; // N of the paired tempN_*
    };
    std::string directory;
    // CPU fan first, GPU fan second, then the others in channel order.
    std::vector<Fan> fans;

    bool hasBoost() const;
};

// The hwmon device below SYSFS_ROOT whose fans take a boost; failing that, the first one with fan
// channels (readable, but without boost). nullopt when no device has fans.
std::optional<HwmonLaptop> findHwmonLaptop(const std::string& sysfsRoot);
