// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

// Hands the system's requests to end the program to request, on the GUI thread: on POSIX
// systems SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,
// SIGXCPU, SIGIO and, where the system has them, SIGPWR, SIGSTKFLT and the real-time signals
// (one that was ignored at start stays ignored);
// on Windows WM_CLOSE sent to the hidden window of class "OrvaneEndRequest", as the installer
// sends it. A request is handled from the event loop; one that comes
// before the loop runs waits for it. Call once, once the application object exists; request
// should end the process.
void onSystemEndRequest(std::function<void()> request);
