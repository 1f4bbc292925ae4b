// SPDX-License-Identifier: GPL-3.0-or-later
#include "ControlServer.h"
#include "HistoryCsv.h"
#include "Program.h"

#include <array>
#include <utility>

namespace {

// The modes' words outside the program, in the order of modeWords().
const std::array<std::pair<QString, ThermalMode>, 3>& modesByWord() {
    // Filled on the first call and kept, so nothing here depends on the order in which other files
    // set up their statics.
    static const std::array<std::pair<QString, ThermalMode>, 3> modes{{
        {modeWords()[0], ThermalMode::Balanced},
        {modeWords()[1], ThermalMode::G_Mode},
        {modeWords()[2], ThermalMode::Custom},
    }};
    return modes;
}

// Searches the same table that incoming words are matched against, so a word given out is one that
// _setModeFromControl accepts back.
QString wordOf(ThermalMode mode) {
    for (const auto& [word, named] : modesByWord())
        if (named == mode)
            return word;
    // A mode missing from the table gives an empty string, which in a reply's afterReset reads the
    // same as no mode at all.
    return {};
}

ControlReply reply(const ClientRequests::Answer& answer) {
    return {.refused = answer.refused,
            .afterReset = answer.afterReset ? wordOf(*answer.afterReset) : QString()};
}

} // namespace

void Program::startControlServer() {
    // A repeated call keeps the running server, and none starts once the policy has stopped.
    if (_policy.stopped() || _controlServer)
        return;
    // The callbacks hold this program's pointer, so the server must not call them after the
    // program is gone.
    _controlServer = ControlServer::start({
        .state = [this] { return _controlState(); },
        .setMode = [this](const QString& word) { return _setModeFromControl(word); },
        .toggleGMode = [this] { return _toggleGModeFromControl(); },
        .history = [this](qint64 since) { return historyCsv(_history.store(), since); },
        .setFanCurve =
            [this](const FanCurveRequest& request) { return _setFanCurveFromControl(request); },
        // Maybe at log-on while nobody looks: it stays until dismissed.
        .taken =
            [this](const QString& why) {
                // Only the first letter is raised: "in use" becomes "In use", and an empty text
                // stays empty.
                notice(
                    {{QStringLiteral("Control channel taken"), why.left(1).toUpper() + why.mid(1)},
                     true});
            },
    });
    _publishControlState();
}

ControlState Program::_controlState() const {
    const Readings& readings = _policy.readings();
    const auto fan = [this](FanUnit unit) {
        const FanUnitSettings& settings = _policy.fanSettings().unit(unit);
        // Outside Custom the boost is reported as absent, even if the policy has a value for the
        // fan.
        return ControlFanState{.follows = fanFollowsWord(settings.follows),
                               .curve = settings.curve.text(),
                               .boost = _policy.mode() == ThermalMode::Custom
                                            ? _policy.boostInForce(unit)
                                            : std::nullopt};
    };
    return {.mode = wordOf(_policy.mode()),
            .gpuTemperature = readings.gpuTemp,
            .gpuFanRpm = readings.gpuRpm,
            .cpuTemperature = readings.cpuTemp,
            .cpuFanRpm = readings.cpuRpm,
            .failsafeHoldsGMode = _policy.failsafe().holdsGMode(),
            .gpuFan = fan(FanUnit::GPU),
            .cpuFan = fan(FanUnit::CPU)};
}

ControlReply Program::_setModeFromControl(const QString& word) {
    // The match is exact, case included; an unmatched word falls through without changing the
    // mode.
    for (const auto& [modeWord, mode] : modesByWord())
        if (modeWord == word)
            return reply(_clientRequests.setMode(mode));
    return {};
}

ControlReply Program::_toggleGModeFromControl() {
    return reply(_clientRequests.toggleGMode());
}

ControlReply Program::_setFanCurveFromControl(const FanCurveRequest& request) {
    _policy.setFanCurve(request.unit, request.curve, ThermalPolicy::Origin::Client);
    // Read after the curve is set, so the reply tells the failsafe's state as it is then: with
    // Balanced remembered, afterReset is modeWords()[0]; with nothing remembered, it is empty.
    const auto& restores = _policy.failsafe().remembered();
    return {.afterReset = restores ? wordOf(*restores) : QString()};
}

void Program::_publishControlState() {
    // Without a server this does nothing, so it may be called before startControlServer().
    if (_controlServer)
        _controlServer->publish(_controlState());
}
