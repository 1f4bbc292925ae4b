// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

// The one way the program ends itself (the error box, the exit path).

// Adds a step that endProcess runs, in the order added, before the process ends (the window adds
// its settings store's sync). A step must stay valid until the process ends.
void addProcessEndStep(std::function<void()> step);

// Runs the steps, flushes standard output and ends the process with status. No destructor runs
// after that: the window, the application object and a thread that may still run are left to
// the operating system, so nothing of them can hang or crash the ending.
[[noreturn]] void endProcess(int status);

// True while endProcess runs its steps. A step may run an event loop, in which a further request
// to end the process can arrive: the end under way finishes by itself.
bool processEnding();

// Makes a call of exit() run handler before anything is destroyed that existed at the first call
// of this function. The
// program never calls exit() itself, but a library may: the toolkit does when the connection to
// its display breaks. handler should end the process through endProcess; should it return, the
// exit goes on. A later call replaces the handler; an empty one does nothing.
void onExitCall(std::function<void()> handler);

// Makes the toolkit's report that its Wayland connection is lost run handler first, on the GUI
// thread. Qt's Wayland client prints that warning (through the message handler, which this one
// passes every message on to) and then ends the process with _exit(), so no exit() handler runs
// for it; the report may come from its event thread, which is then held while the GUI thread
// runs handler (for at most 10 s). handler should end the process through endProcess; it runs
// once.
void onWaylandConnectionLoss(std::function<void()> handler);

// Tests: replacement is called with the status instead of ending the process, after the steps
// and the flush; it must not return (it throws). An empty function restores the real ending.
void setProcessEndForTesting(std::function<void(int)> replacement);
