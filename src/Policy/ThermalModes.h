// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "DOVOThermal.h"

#include <QString>
#include <array>
#include <optional>

// The program's modes are the firmware's: one enum from the facade to every control.
using ThermalMode = DOVOThermal::Mode;

// In the order the window and the tray menu offer them.
inline constexpr std::array<ThermalMode, 3> THERMAL_MODES{ThermalMode::Balanced,
                                                          ThermalMode::G_Mode, ThermalMode::Custom};

// The mode's name in the lines and in the settings store: "Balanced", "G_Mode", "Custom".
QString modeName(ThermalMode mode);
// The mode of that name, in that letter case; none for anything else.
std::optional<ThermalMode> modeNamed(const QString& name);
// The mode as the window labels it: "Balanced", "G mode", "Custom".
QString modeLabel(ThermalMode mode);
