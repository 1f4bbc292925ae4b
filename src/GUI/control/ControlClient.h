// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ControlState.h"

#include <QString>
#include <optional>

// What the command line asks of the running program.
struct ControlRequest {
    enum class Kind { Status, SetMode, ToggleGMode };
    Kind kind = Kind::Status;
    QString modeWord = {}; // SetMode: one of modeWords()
};

// The running program's answer: its state for Status; otherwise done or the error.
struct ControlAnswer {
    bool running = true; // false: no program to ask (error says why)
    QString error = {};  // empty when the request was carried out
    std::optional<ControlState> state = {};
    // A mode request while the fail-safe holds G mode: the mode word its reset restores.
    QString afterReset = {};
};

// Asks the program that runs for this user, through its control interface; never starts one.
// Needs the application object.
ControlAnswer askRunningProgram(const ControlRequest& request);

// What the command line shows for a request: Status its line (the JSON object with json), a
// command carried out nothing, one that waits for the fail-safe's reset that it does, otherwise
// the error; each text ends with a newline.
struct ControlOutcome {
    QString text;
    bool failed = false;
};
// Asks for the request; its mode may be written as modeWordFor() takes it (anything else is
// refused here). Needs the application object.
ControlOutcome runControlCommand(ControlRequest request, bool json);
