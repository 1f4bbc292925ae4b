// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <array>

// The closed palette of the interface: every colour on screen comes from here.
enum class Colors { DARK_GREY, GREY, WHITE, GREEN, YELLOW, RED, BLUE };

// The colour as style-sheet text, "#" and six hex digits (e.g. "#34a853").
QString value(Colors color);

// The colour's red, green and blue components, 0..255 each.
std::array<int, 3> rgb(Colors color);

// The dark theme of the main window; also styles every QGauge.
QString appStyleSheet();
