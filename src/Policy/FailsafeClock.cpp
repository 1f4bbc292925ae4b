// SPDX-License-Identifier: GPL-3.0-or-later
#include "FailsafeClock.h"

#include <chrono>

namespace {

// Reads a clock as fractional seconds since its epoch; an instant pairs the steady and the system
// clock.
template <typename Clock> double secondsOf() {
    return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

} // namespace

FailsafeInstant systemClock() {
    return {secondsOf<std::chrono::steady_clock>(), secondsOf<std::chrono::system_clock>()};
}
