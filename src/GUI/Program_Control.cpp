// SPDX-License-Identifier: GPL-3.0-or-later
#include "ControlServer.h"
#include "HistoryCsv.h"
#include "Program.h"

#include <array>
#include <utility>

namespace {

// The modes' words outside the program, in the order of modeWords().
const std::array<std::pair<QString, ThermalMode>, 3>& modesByWord() {
    static const std::array<std::pair<QString, ThermalMode>, 3> modes{{
        {modeWords()[0], ThermalMode::Balanced},
        {modeWords()[1], ThermalMode::G_Mode},
        {modeWords()[2], ThermalMode::Custom},
    }};
    return modes;
}

QString wordOf(ThermalMode mode) {
    for (const auto& [word, named] : modesByWord())
        if (named == mode)
            return word;
    return {};
}

ControlReply reply(const ClientRequests::Answer& answer) {
    return {.refused = answer.refused,
            .afterReset = answer.afterReset ? wordOf(*answer.afterReset) : QString()};
}

} // namespace

void Program::startControlServer() {
    if (_policy.stopped() || _controlServer)
        return;
    _controlServer = ControlServer::start({
        .state = [this] { return _controlState(); },
        .setMode = [this](const QString& word) { return _setModeFromControl(word); },
        .toggleGMode = [this] { return _toggleGModeFromControl(); },
        .history = [this](qint64 since) { return historyCsv(_history.store(), since); },
        // Maybe at log-on while nobody looks: it stays until dismissed.
        .taken =
            [this](const QString& why) {
                notice(
                    {{QStringLiteral("Control channel taken"), why.left(1).toUpper() + why.mid(1)},
                     true});
            },
    });
    _publishControlState();
}

ControlState Program::_controlState() const {
    const Readings& readings = _policy.readings();
    return {.mode = wordOf(_policy.mode()),
            .gpuTemperature = readings.gpuTemp,
            .gpuFanRpm = readings.gpuRpm,
            .cpuTemperature = readings.cpuTemp,
            .cpuFanRpm = readings.cpuRpm,
            .failsafeHoldsGMode = _policy.failsafe().holdsGMode()};
}

ControlReply Program::_setModeFromControl(const QString& word) {
    for (const auto& [modeWord, mode] : modesByWord())
        if (modeWord == word)
            return reply(_clientRequests.setMode(mode));
    return {};
}

ControlReply Program::_toggleGModeFromControl() {
    return reply(_clientRequests.toggleGMode());
}

void Program::_publishControlState() {
    if (_controlServer)
        _controlServer->publish(_controlState());
}
