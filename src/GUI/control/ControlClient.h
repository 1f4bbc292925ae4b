// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ControlState.h"

#include <QString>
#include <functional>
#include <optional>

// What the command line asks of the running program.
struct ControlRequest {
    enum class Kind { Status, SetMode, ToggleGMode, History, SetFanCurve };
    Kind kind = Kind::Status;
    QString modeWord = {}; // SetMode: one of modeWords()
    qint64 since = 0;      // History: a wall time in milliseconds since the epoch; 0 for all kept
    // SetFanCurve: "gpu" or "cpu", and the curve's text or "off" (fanCurveRequestFrom).
    QString fanWord = {};
    QString curveText = {};
};

// The request for UNIT's fan to follow CURVE, or its slider again (none).
ControlRequest fanCurveControlRequest(FanUnit unit, const std::optional<FanCurve>& curve);

// The running program's answer: its state for Status; otherwise done or the error.
struct ControlAnswer {
    bool running = true; // false: no program to ask (error says why)
    QString error = {};  // empty when the request was carried out
    std::optional<ControlState> state = {};
    // A mode or curve request while the fail-safe holds G mode: the mode word its reset
    // restores.
    QString afterReset = {};
    // History: the kept samples and events since the time asked for, as historyCsv() gives them.
    QByteArray csv = {};
};

// The request for the history of the last sinceMinutes (all that is kept without).
ControlRequest historyRequest(std::optional<int> sinceMinutes);

// Asks the program that runs for this user, through its control interface; never starts one.
// Needs the application object.
ControlAnswer askRunningProgram(const ControlRequest& request);

// What the command line shows for a request: Status its line (the JSON object with json), History
// its CSV, a command carried out nothing, one that waits for the fail-safe's reset that it does,
// otherwise the error; each text ends with a newline.
struct ControlOutcome {
    QString text;
    bool failed = false;
};
// Asks for the request; its mode may be written as modeWordFor() takes it (anything else is
// refused here). An error begins with PROGRAM, the name the user called. Needs the
// application object.
ControlOutcome runControlCommand(ControlRequest request, bool json, const QString& program);

// The status line (the JSON object with json) at once through SHOW, and one more each time a
// value changes, until the running program ends (0); 1 with the error through FAIL when none
// runs or it cannot be followed, or when SHOW fails (the reader went away). Runs the
// application object's event loop; nothing wakes it while the machine is steady.
int followRunningProgram(bool json, const QString& program,
                         const std::function<bool(const QString&)>& show,
                         const std::function<void(const QString&)>& fail);
