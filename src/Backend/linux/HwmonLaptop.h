// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "FirmwareInstance.h"

#include <optional>
#include <string>
#include <vector>

// The laptop's fans as one hwmon device publishes them, arranged as the window shows them.
struct HwmonLaptop {
    // One position of the fan list: the CPU's panel, the GPU's panel, then fans of neither.
    struct Fan {
        std::optional<int> channel; // N of the fanN_input shown; none: a unit without a fan
        std::vector<int> boosts;    // N of every fanN_boost that this position drives
        std::vector<int> temperatureChannels; // N of the tempN_input read; the hottest counts
    };
    std::string directory;
    std::vector<Fan> fans;
    std::vector<int> allBoosts; // every fanN_boost of the device, for the modes that set them all
    std::optional<WatchGap> watchGap;

    bool hasBoost() const { return !allBoosts.empty(); }
};

// The hwmon device below SYSFS_ROOT whose fans take a boost; failing that, the first one with fan
// channels (readable, but without boost). nullopt when no device has fans.
std::optional<HwmonLaptop> findHwmonLaptop(const std::string& sysfsRoot);
