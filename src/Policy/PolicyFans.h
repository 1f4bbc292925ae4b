// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "DOVOThermal.h"
#include "FanSettings.h"

#include <QString>
#include <array>
#include <cstddef>

// The fans the policy drives, as its files share them: in the order they are written, each by
// the facade's fan position and by the name the lines give it.
inline constexpr std::array<FanUnit, 2> FAN_UNITS = {FanUnit::GPU, FanUnit::CPU};

inline std::size_t policyFanIdx(FanUnit unit) {
    return unit == FanUnit::GPU ? DOVOThermal::GPUFanIdx : DOVOThermal::CPUFanIdx;
}

inline QString fanUnitLabel(FanUnit unit) {
    return unit == FanUnit::GPU ? QStringLiteral("GPU") : QStringLiteral("CPU");
}
