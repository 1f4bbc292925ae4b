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
};

// Asks the program that runs for this user, through its control interface; never starts one.
// Needs the application object.
ControlAnswer askRunningProgram(const ControlRequest& request);

// The command line's end: asks, prints the answer (Status: one line, the JSON object with json)
// or the error on standard error, and returns the process's status: 0 done, 1 otherwise.
int runControlCommand(int argc, char* argv[], const ControlRequest& request, bool json);
