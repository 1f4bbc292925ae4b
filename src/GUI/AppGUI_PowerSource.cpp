// SPDX-License-Identifier: GPL-3.0-or-later
#include "AppGUI.h"
#include "PowerSource.h"
#include "QRadioButtonSet.h"
#include "SettingsKey.h"

#include <QActionGroup>
#include <QMenu>
#include <utility>

namespace {

// What the store holds for "keep as it is"; a mode is stored by its name.
const QString KEEP = QStringLiteral("keep");

// The menus' choices: their labels and the stored values.
const QList<std::pair<QString, QString>>& powerSourceChoices() {
    // Built at the first call, so it does not depend on the order in which namespace-scope objects
    // such as KEEP and LABELLED are initialised.
    static const QList<std::pair<QString, QString>> choices =
        QList<std::pair<QString, QString>>{{QStringLiteral("Keep as it is"), KEEP}} +
        ORVANE_GUI::ThermalMode::LABELLED;
    return choices;
}

} // namespace

void ORVANE_GUI::_addPowerSourceMenus() {
    const auto addMenu = [this](const QString& title, PowerSourceMode& mode) {
        mode.menu = menu->addMenu(title);
        mode.menu->setToolTipsVisible(true);
        auto* group = new QActionGroup(mode.menu);
        for (const auto& [label, value] : powerSourceChoices()) {
            QAction* action = mode.menu->addAction(label);
            action->setCheckable(true);
            action->setData(value);
            if (const auto why = _modeUnavailable(value)) {
                action->setEnabled(false);
                action->setToolTip(*why);
            }
            group->addAction(action);
            connect(action, &QAction::triggered, this,
                    [this, &mode, value = value] { _choosePowerSourceMode(mode, value); });
        }
    };
    addMenu(QStringLiteral("On battery"), _batteryMode);
    addMenu(QStringLiteral("On charger"), _chargerMode);
}

void ORVANE_GUI::_loadPowerSourceModes() {
    const auto load = [this](PowerSourceMode& mode, const SettingsKey& key) {
        const std::optional<QString> stored =
            _storedText(key, QStringLiteral("the mode is kept as it is"));
        const QString text = stored.value_or(QString());
        mode.name.reset();
        if (text == ThermalMode::Balanced || text == ThermalMode::G_Mode ||
            text == ThermalMode::Custom)
            mode.name = text;
        else if (stored && text != KEEP)
            _print(QStringLiteral("Stored %1 %2 is not a mode: the mode is kept as it is")
                       .arg(key.text(), settingsValueText(text)));
        for (QAction* action : mode.menu->actions())
            action->setChecked(action->data().toString() == mode.name.value_or(KEEP));
    };
    load(_batteryMode, SettingsKey::BatteryMode);
    load(_chargerMode, SettingsKey::ChargerMode);
}

void ORVANE_GUI::_choosePowerSourceMode(PowerSourceMode& mode, const QString& value) {
    if (value == KEEP)
        mode.name.reset();
    else
        mode.name = value;
    // The key is told by the address of the mode, so the argument must be one of the two members
    // themselves; a copy would be stored as the charger's.
    const SettingsKey& key =
        &mode == &_batteryMode ? SettingsKey::BatteryMode : SettingsKey::ChargerMode;
    key.set(settings, value);
    _syncAppSettings();
    // A choice for the source in force takes effect at once.
    followPowerSource();
    // With the charger in force, a new battery mode is only stored and waits for the next switch.
    // Before the first report _onBattery is empty and nothing is applied.
    if (_onBattery && (*_onBattery ? &_batteryMode : &_chargerMode) == &mode)
        _applyPowerSourceMode();
}

void ORVANE_GUI::followPowerSource() {
    // Off by default: the source is watched only once a mode follows it.
    if (_cleanedUp || _powerSourceWatched || (!_batteryMode.name && !_chargerMode.name))
        return;
    _powerSourceWatched = true;
    _powerSourceWatch = _seams.powerSourceWatch([this](bool onBattery) {
        // An empty optional equals neither true nor false, so the first report always gets
        // through. Repeats of the same source stop here and do not override a mode picked by hand
        // since.
        if (_onBattery == onBattery)
            return;
        _onBattery = onBattery;
        _applyPowerSourceMode();
    });
}

void ORVANE_GUI::_applyPowerSourceMode() {
    if (_cleanedUp || !_onBattery)
        return;
    const PowerSourceMode& mode = *_onBattery ? _batteryMode : _chargerMode;
    if (!mode.name)
        return;
    const QString source = *_onBattery ? QStringLiteral("battery") : QStringLiteral("charger");
    // Stored where the machine had it: kept for one that has it, refused here.
    if (const auto why = _modeUnavailable(*mode.name)) {
        _print(QStringLiteral("On %1: %2 refused: %3").arg(source, *mode.name, *why));
        return;
    }
    // The fail-safe comes first: the mode is the one its reset restores.
    if (_chooseForTheFailsafeReset(*mode.name, QStringLiteral("On ") + source))
        return;
    _print(QStringLiteral("On %1: %2").arg(source, *mode.name));
    _selectModeFromElsewhere(*mode.name);
}
