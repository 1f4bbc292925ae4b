// SPDX-License-Identifier: GPL-3.0-or-later
// Windows sends a program of the GUI subsystem no signals, and with no console no console
// events either; the end of the session reaches it through the application's aboutToQuit.
#include "SystemEnd.h"

void onSystemEndRequest(std::function<void()>) {}
