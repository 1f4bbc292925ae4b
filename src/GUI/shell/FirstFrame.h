// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

class QWidget;

// How long a shown window may stay undrawn before then runs all the same (a window mapped
// where nothing of it shows may never be painted).
inline constexpr int FIRST_FRAME_WAIT_MS = 500;

// Runs then once, from the event loop, after window's first frame: its first paint has gone to
// the screen before then starts. Whatever the first frame does not need waits for this, so
// that the window shows as soon as plain Qt can show it.
void afterFirstFrame(QWidget& window, std::function<void()> then);
