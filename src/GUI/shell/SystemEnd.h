// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

// Hands the system's requests to end the program to request, on the GUI thread: on POSIX
// systems the signals SIGTERM, SIGINT and SIGHUP (one that was ignored at start stays ignored);
// on Windows WM_CLOSE sent to the hidden window of class "OrvaneEndRequest", as the installer
// sends it. A request is handled from the event loop; one that comes
// before the loop runs waits for it. Call once, once the application object exists; request
// should end the process.
void onSystemEndRequest(std::function<void()> request);
