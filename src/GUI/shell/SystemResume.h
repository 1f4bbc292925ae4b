// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

// Hands the system's resume from sleep or hibernation to resumed, on the GUI thread from the
// event loop: on Windows the power broadcast of an automatic resume, on Linux logind's
// PrepareForSleep(false) on the system bus. Where neither can be watched, one line says so and
// resumed is never called. Call once, once the application object exists; the watch costs
// nothing between resumes (no polling).
void onSystemResume(std::function<void()> resumed);
