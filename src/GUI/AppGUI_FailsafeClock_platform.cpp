// SPDX-License-Identifier: GPL-3.0-or-later
#include "AppGUI.h"

// The build that users get: the fail-safe's delays are the system's seconds, whatever the
// environment says.
ORVANE_GUI::FailsafeInstant ORVANE_GUI::_programClock() {
    return _systemClock();
}
