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
    // N of every tempN_input that no label places with the CPU or the GPU, whether a panel shows
    // it or not: the fail-safe holds each against the lower threshold.
    std::vector<int> unplacedTemperatures;
    // Those of them a panel shows ("temp1, temp3"): which panel is whose is then a guess.
    std::optional<std::string> pairingGuess;
    // Whether the device is the laptop family's driver's, not one found by its files alone.
    bool ofTheLaptopsDriver = false;

    bool hasBoost() const { return !allBoosts.empty(); }
};

// The laptop's hwmon device below SYSFS_ROOT: the first (in number order) whose parent device is
// bound to the laptop family's driver, whatever files it has (a namesake of another driver may
// have more). Failing that, a device found by its files: the first whose fans take a boost, else
// the first with fan channels (readable, but without boost). nullopt when no device has fans.
std::optional<HwmonLaptop> findHwmonLaptop(const std::string& sysfsRoot);
