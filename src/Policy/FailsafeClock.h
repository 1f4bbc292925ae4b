// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

// One reading of the fail-safe's clock, in seconds. The delays are measured on the monotonic
// part, so setting the wall clock neither starts, stretches nor cuts them short; the wall time
// (since the epoch) only labels the last high reading for the user.
struct FailsafeInstant {
    double monotonic;
    double wall;
};
using FailsafeClock = std::function<FailsafeInstant()>;

// The system's clocks.
FailsafeInstant systemClock();
// The clock the program runs on: the system's, which a development or test build lets
// ORVANE_FAILSAFE_CLOCK_RATE speed up (FailsafeClock_*.cpp).
FailsafeInstant programClock();
