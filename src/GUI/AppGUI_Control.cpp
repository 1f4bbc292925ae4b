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
        .setMode = [this](const QString& word) { _setModeFromControl(word); },
        .toggleGMode = [this] { _onGModeHotKeyPressed(); },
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

void ORVANE_GUI::_setModeFromControl(const QString& word) {
    if (_cleanedUp)
        return;
    for (const auto& [modeWord, name] : modeNamesByWord())
        if (modeWord == word)
            _selectModeFromElsewhere(name);
}

void ORVANE_GUI::_publishControlState() {
    if (_controlServer)
        _controlServer->publish(_controlState());
}
