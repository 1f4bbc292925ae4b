// SPDX-License-Identifier: GPL-3.0-or-later
#include "AppGUI.h"
#include "ControlServer.h"
#include "QRadioButtonSet.h"

#include <array>
#include <utility>

namespace {

// The modes' words outside the program, in the order of modeWords(), and the window's names.
const std::array<std::pair<QString, QString>, 3>& modeNamesByWord() {
    static const std::array<std::pair<QString, QString>, 3> names{{
        {modeWords()[0], ORVANE_GUI::ThermalMode::Balanced},
        {modeWords()[1], ORVANE_GUI::ThermalMode::G_Mode},
        {modeWords()[2], ORVANE_GUI::ThermalMode::Custom},
    }};
    return names;
}

} // namespace

void ORVANE_GUI::startControlServer() {
    if (_cleanedUp || _controlServer)
        return;
    _controlServer = ControlServer::start({
        .state = [this] { return _controlState(); },
        .setMode = [this](const QString& word) { return _setModeFromControl(word); },
        .toggleGMode = [this] { _toggleGModeFromControl(); },
        // Maybe at log-on while nobody looks: it stays until dismissed.
        .taken =
            [this](const QString& why) {
                toasterMessage(
                    {QStringLiteral("Control channel taken"), why.left(1).toUpper() + why.mid(1)},
                    false);
            },
    });
    _publishControlState();
}

ControlState ORVANE_GUI::_controlState() const {
    const QString selected = _modeSwitch->getChecked().value_or(ThermalMode::Balanced);
    QString word;
    for (const auto& [modeWord, name] : modeNamesByWord())
        if (name == selected)
            word = modeWord;
    return {.mode = word,
            .gpuTemperature = _readings.gpuTemp,
            .gpuFanRpm = _readings.gpuRpm,
            .cpuTemperature = _readings.cpuTemp,
            .cpuFanRpm = _readings.cpuRpm,
            .failsafeHoldsGMode = _failsafeTrippedPrevModeStr.has_value()};
}

QString ORVANE_GUI::_setModeFromControl(const QString& word) {
    if (_cleanedUp)
        return {};
    for (const auto& [modeWord, name] : modeNamesByWord()) {
        if (modeWord != word)
            continue;
        if (const auto why = _modeUnavailable(name))
            return *why;
        // Another program may not end the fail-safe's G mode: its choice waits for the reset.
        if (!_chooseForTheFailsafeReset(name, QStringLiteral("Requested")))
            _selectModeFromElsewhere(name);
    }
    return {};
}

void ORVANE_GUI::_toggleGModeFromControl() {
    if (_cleanedUp)
        return;
    // Out of the fail-safe's G mode, the toggle goes where the G key would, at the reset.
    if (_failsafeTrippedPrevModeStr)
        _chooseForTheFailsafeReset(_gModeKeyPrevModeStr.value_or(ThermalMode::Balanced),
                                   QStringLiteral("Requested"));
    else
        _onGModeHotKeyPressed();
}

void ORVANE_GUI::_publishControlState() {
    if (_controlServer)
        _controlServer->publish(_controlState());
}
