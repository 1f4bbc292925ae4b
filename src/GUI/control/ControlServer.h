// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ControlState.h"

#include <functional>
#include <memory>

// What the running program made of a client's mode request, for its reply.
struct ControlReply {
    QString refused = {}; // why the mode is refused; empty when it is taken
    // While the fail-safe holds G mode: the mode word its reset restores, as the request chose;
    // empty when the request takes effect now.
    QString afterReset = {};
};

// What the running program does for a client of its control interface. Called on the GUI
// thread from the event loop, as a click on the window's own controls would be. A mode request
// must cost little, since a client may send them faster than modes can be applied: it records
// what is wished and replies, and what is wished last is applied once.
struct ControlHandlers {
    std::function<ControlState()> state;
    // word is one of modeWords(); anything else never reaches the handler.
    std::function<ControlReply(const QString& word)> setMode;
    std::function<ControlReply()> toggleGMode;
    // The kept samples and events at or after since (milliseconds since the epoch) as CSV.
    std::function<QByteArray(qint64 since)> history;
    // A fan's curve, or its slider again; afterReset as for a mode, when the fail-safe holds G
    // mode and the curve takes effect with its reset.
    std::function<ControlReply(const FanCurveRequest& request)> setFanCurve;
    // Another program holds the channel first, and would get the clients' requests: told once,
    // why in a sentence (the line is printed already). Optional.
    std::function<void(const QString& why)> taken = {};
};

// The running program's interface for other programs of the same user: the D-Bus service
// app.orvane.Orvane on the session bus on Linux, a named pipe that only this user can open on
// Windows. When it cannot be offered, one line says why and the program runs on without it.
class ControlServer {
public:
    static std::unique_ptr<ControlServer> start(ControlHandlers handlers);
    virtual ~ControlServer() = default;

    // The program's state may have changed: a client that watches is told only what did.
    virtual void publish(const ControlState& state) = 0;
};
