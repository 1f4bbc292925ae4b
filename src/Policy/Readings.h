// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

// One tick's readings of both units; an absent one is a reading the firmware did not give (a
// panel keeps showing its last value).
struct Readings {
    std::optional<int> gpuTemp, gpuRpm, cpuTemp, cpuRpm;
    bool operator==(const Readings&) const = default;
};
