// SPDX-License-Identifier: GPL-3.0-or-later
#include "FailsafeClock.h"

// The build that users get: the fail-safe's delays are the system's seconds, whatever the
// environment says.
FailsafeInstant programClock() {
    return systemClock();
}
