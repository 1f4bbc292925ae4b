// SPDX-License-Identifier: GPL-3.0-or-later
#include "AppGUI.h"
#include "Dialogs.h"
#include "QRadioButtonSet.h"
#include "SettingsKey.h"
#include "ThermalUnitWidget.h"

#include <QCheckBox>
#include <QComboBox>
#include <array>
#include <utility>

namespace {

// Selects the stored threshold if it is one of the box's items, else the default's item.
void loadThreshold(QComboBox* box, const std::optional<QString>& stored, int fallback) {
    QString text = stored.value_or(QString());
    if (text.isEmpty())
        text = QString::number(fallback);
    // The match is on the item's exact text, so a stored value that is a valid number but not
    // offered by the box gives -1 here and falls through to the default's item. If the default
    // were not an item either, -1 would leave the box with nothing selected.
    int index = box->findText(text);
    if (index < 0)
        index = box->findText(QString::number(fallback));
    box->setCurrentIndex(index);
}

} // namespace

// Takes a snapshot of the window's current values and compares it with the last one written, so
// the settings store is touched only when one of them differs.
void ORVANE_GUI::_saveAppSettings() {
    // Called at every tick: the values are compared as they are, and written only on a change.
    const SavedSettings now{_modeSwitch->getChecked().value_or(QString()),
                            _thermalCPU->getSpeedSlider(),
                            _thermalGPU->getSpeedSlider(),
                            _failsafeCPUTemp,
                            _failsafeGPUTemp,
                            _failsafeOn};
    if (now == _prevSavedSettings)
        return;
    // Remembered before the sync, so a failed sync is not repeated at every tick: this method
    // syncs again only once a value differs from this snapshot.
    _prevSavedSettings = now;
    SettingsKey::Mode.set(settings, now.mode);
    SettingsKey::CPUFanSpeed.set(settings, now.cpuFanSpeed);
    SettingsKey::GPUFanSpeed.set(settings, now.gpuFanSpeed);
    SettingsKey::CPUThresholdTemp.set(settings, now.cpuThresholdTemp);
    SettingsKey::GPUThresholdTemp.set(settings, now.gpuThresholdTemp);
    SettingsKey::FailSafeIsOnFlag.set(settings, now.failsafeOn);
    _syncAppSettings();
}

// Brings the window in line with the store, with a fallback for values that are missing or
// unknown. The power source menus must exist by now, since their actions are ticked at the end.
void ORVANE_GUI::_loadAppSettings() {
    QString mode = _storedText(SettingsKey::Mode).value_or(QString());
    if (mode != ThermalMode::Custom && mode != ThermalMode::Balanced && mode != ThermalMode::G_Mode)
        mode = ThermalMode::Balanced;
    // Only Custom can be unavailable, so the Balanced put in its place needs no second check.
    if (const auto why = _modeUnavailable(mode)) {
        // The reason is told at start already.
        _print(QStringLiteral("Stored mode %1 not applied: Balanced instead").arg(mode));
        mode = ThermalMode::Balanced;
    }
    _modeSwitch->setChecked(mode);

    _thermalCPU->setSpeedSlider(settingsWholeNumber(_storedText(SettingsKey::CPUFanSpeed)));
    _thermalGPU->setSpeedSlider(settingsWholeNumber(_storedText(SettingsKey::GPUFanSpeed)));

    // The threshold in force follows the selected item even when the selection did not change.
    loadThreshold(_limitTempCPU, _storedText(SettingsKey::CPUThresholdTemp), FAILSAFE_CPU_TEMP);
    onLimitCPUChange();
    loadThreshold(_limitTempGPU, _storedText(SettingsKey::GPUThresholdTemp), FAILSAFE_GPU_TEMP);
    onLimitGPUChange();

    // Only a clear "off" turns the fail-safe off.
    _failsafeCB->setChecked(
        _storedFlag(SettingsKey::FailSafeIsOnFlag, QStringLiteral("the fail-safe stays on"))
            .value_or(true));
    // This sets just the two chosen modes and their menu ticks; applying one is left to
    // followPowerSource and the callback it registers.
    _loadPowerSourceModes();
}

std::optional<QString> ORVANE_GUI::_storedText(const SettingsKey& key,
                                               const QString& instead) const {
    const StoredValue stored = key.get(settings);
    if (stored.kind == StoredValue::Kind::NotPlain)
        _print(QStringLiteral("Stored %1 %2 is not plain text or a number: %3")
                   .arg(key.text(), settingsValueText(stored.text), instead));
    return stored.plainText();
}

// Gives no value both for an absent flag and for one that is not understood, so the caller's
// value_or decides what holds; only the second is printed.
std::optional<bool> ORVANE_GUI::_storedFlag(const SettingsKey& key, const QString& kept) const {
    const std::optional<QString> stored = _storedText(key, kept);
    switch (settingsFlag(stored)) {
    case StoredFlag::On:
        return true;
    case StoredFlag::Off:
        return false;
    case StoredFlag::NotUnderstood:
        _print(QStringLiteral("Stored %1 %2 is neither on nor off: %3")
                   .arg(key.text(), settingsValueText(*stored), kept));
        break;
    case StoredFlag::Absent:
        break;
    }
    return std::nullopt;
}

void ORVANE_GUI::clearAppSettings() {
    const bool reset = confirm(QStringLiteral("Reset to Default"),
                               QStringLiteral("Do you want to reset all settings to default?"),
                               std::pair{QStringLiteral("Reset"), QStringLiteral("Cancel")})
                           .first;
    if (!reset)
        return;
    // Every key goes, the close choice included, so the next close asks again.
    settings.clear();
    _syncAppSettings();
    // Reading the emptied store runs each setting through its fallback: mode Balanced, the
    // FAILSAFE thresholds, the fail-safe on and both power sources on "keep".
    _loadAppSettings();
}

// Tells of a failure once per run of failures: fail, fail, success, fail gives two notices,
// because a success clears the flag.
void ORVANE_GUI::_syncAppSettings() {
    const auto failure = settings.save();
    if (!failure) {
        _settingsUnsaved = false;
        return;
    }
    // The exchange sets the flag and returns its former value, so true means that this run of
    // failures has already been told.
    if (std::exchange(_settingsUnsaved, true))
        return;
    _print(QStringLiteral("Settings cannot be saved to %1: %2").arg(settings.fileName(), *failure));
    toasterMessage({QStringLiteral("Settings cannot be saved"), settings.fileName()});
}
