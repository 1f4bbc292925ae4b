// SPDX-License-Identifier: GPL-3.0-or-later
#include "AppGUI.h"
#include "ControlServer.h"
#include "QRadioButtonSet.h"

#include <array>
#include <utility>

namespace {

// The modes' words outside the program, in the order of modeWords(), and the window's names.
const std::array<std::pair<QString, QString>, 3>& modeNamesByWord() {
    // Built on the first call and kept for the run. The order is tied to modeWords(): a word moved
    // there without its row here would select another mode.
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
        .toggleGMode = [this] { return _toggleGModeFromControl(); },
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
    // G mode chosen by the user leaves the last field false: only a trip of the fail-safe stores a
    // mode to return to.
    return {.mode = word,
            .gpuTemperature = _readings.gpuTemp,
            .gpuFanRpm = _readings.gpuRpm,
            .cpuTemperature = _readings.cpuTemp,
            .cpuFanRpm = _readings.cpuRpm,
            .failsafeHoldsGMode = _failsafeTrippedPrevModeStr.has_value()};
}

ControlReply ORVANE_GUI::_setModeFromControl(const QString& word) {
    if (_cleanedUp)
        return {};
    for (const auto& [modeWord, name] : modeNamesByWord()) {
        if (modeWord != word)
            continue;
        if (const auto why = _modeUnavailable(name))
            return {.refused = *why};
        return _wishFromControl(name);
    }
    return {};
}

ControlReply ORVANE_GUI::_toggleGModeFromControl() {
    if (_cleanedUp)
        return {};
    // From the mode the switch shows once the wish before is applied; the fail-safe's G mode
    // stays until its reset, where the toggle goes as the G key would.
    const QString shown =
        _failsafeTrippedPrevModeStr
            ? ThermalMode::G_Mode
            : _controlWish.value_or(_modeSwitch->getChecked().value_or(ThermalMode::Balanced));
    if (shown == ThermalMode::G_Mode)
        return _wishFromControl(_gModeKeyPrevModeStr.value_or(ThermalMode::Balanced));
    _gModeKeyPrevModeStr = shown;
    return _wishFromControl(ThermalMode::G_Mode);
}

ControlReply ORVANE_GUI::_wishFromControl(const QString& name) {
    // A wish already recorded has its apply queued: the new one takes its place.
    if (!_controlWish)
        QMetaObject::invokeMethod(
            this, [this] { _applyControlWish(); }, Qt::QueuedConnection);
    _controlWish = name;
    // Another program may not end the fail-safe's G mode: its choice waits for the reset.
    if (!_failsafeTrippedPrevModeStr || name == ThermalMode::G_Mode)
        return {};
    for (const auto& [modeWord, modeName] : modeNamesByWord())
        if (modeName == name)
            return {.afterReset = modeWord};
    return {};
}

void ORVANE_GUI::_applyControlWish() {
    const std::optional<QString> name = std::exchange(_controlWish, std::nullopt);
    if (_cleanedUp || !name)
        return;
    if (!_chooseForTheFailsafeReset(*name, QStringLiteral("Requested")))
        _selectModeFromElsewhere(*name);
}

void ORVANE_GUI::_publishControlState() {
    if (_controlServer)
        _controlServer->publish(_controlState());
}
