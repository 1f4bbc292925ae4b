#include "AppGUI.h"
#include "Dialogs.h"
#include "QRadioButtonSet.h"
#include "SettingsKey.h"
#include "ThermalUnitWidget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QRegularExpression>
#include <limits>
#include <utility>

QString settingsKeyText(SettingsKey key) {
    switch (key) {
    case SettingsKey::Mode:
        return QStringLiteral("app/mode");
    case SettingsKey::CPUFanSpeed:
        return QStringLiteral("app/fan/cpu/speed");
    case SettingsKey::CPUThresholdTemp:
        return QStringLiteral("app/fan/cpu/threshold_temp");
    case SettingsKey::GPUFanSpeed:
        return QStringLiteral("app/fan/gpu/speed");
    case SettingsKey::GPUThresholdTemp:
        return QStringLiteral("app/fan/gpu/threshold_temp");
    case SettingsKey::FailSafeIsOnFlag:
        return QStringLiteral("app/failsafe_is_on_flag");
    case SettingsKey::MinimizeOnCloseFlag:
        return QStringLiteral("app/minimize_on_close_flag");
    }
    return {};
}

bool settingsFlag(const QVariant& stored) {
    return stored.toString().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

std::optional<int> settingsWholeNumber(const QVariant& stored) {
    if (!stored.isValid())
        return std::nullopt;
    static const QRegularExpression whole(QStringLiteral("^\\s*([+-]?)\\d+\\s*$"));
    const QString text = stored.toString();
    const auto match = whole.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    bool ok = false;
    const qlonglong number = text.trimmed().toLongLong(&ok);
    if (!ok) // more digits than any integer holds: pinned by its sign
        return match.captured(1) == QLatin1String("-") ? std::numeric_limits<int>::min()
                                                       : std::numeric_limits<int>::max();
    if (number < std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    if (number > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    return static_cast<int>(number);
}

namespace {

// Selects the stored threshold if it is one of the box's items, else the default's item.
void loadThreshold(QComboBox* box, const QVariant& stored, int fallback) {
    QString text = stored.toString();
    if (!stored.isValid() || text.isEmpty())
        text = QString::number(fallback);
    int index = box->findText(text);
    if (index < 0)
        index = box->findText(QString::number(fallback));
    box->setCurrentIndex(index);
}

} // namespace

void ORVANE_GUI::_saveAppSettings() {
    const QVariantList snapshot{_modeSwitch->getChecked().value_or(QString()),
                                _thermalCPU->getSpeedSlider(),
                                _thermalGPU->getSpeedSlider(),
                                _failsafeCPUTemp,
                                _failsafeGPUTemp,
                                _failsafeOn};
    if (snapshot == _prevSavedSettingsValues)
        return;
    _prevSavedSettingsValues = snapshot;
    settings.setValue(settingsKeyText(SettingsKey::Mode), snapshot[0]);
    settings.setValue(settingsKeyText(SettingsKey::CPUFanSpeed), snapshot[1]);
    settings.setValue(settingsKeyText(SettingsKey::GPUFanSpeed), snapshot[2]);
    settings.setValue(settingsKeyText(SettingsKey::CPUThresholdTemp), snapshot[3]);
    settings.setValue(settingsKeyText(SettingsKey::GPUThresholdTemp), snapshot[4]);
    settings.setValue(settingsKeyText(SettingsKey::FailSafeIsOnFlag), snapshot[5]);
    _syncAppSettings();
}

void ORVANE_GUI::_loadAppSettings() {
    QString mode = settings.value(settingsKeyText(SettingsKey::Mode)).toString();
    if (mode != ThermalMode::Custom && mode != ThermalMode::Balanced && mode != ThermalMode::G_Mode)
        mode = ThermalMode::Balanced;
    _modeSwitch->setChecked(mode);

    _thermalCPU->setSpeedSlider(
        settingsWholeNumber(settings.value(settingsKeyText(SettingsKey::CPUFanSpeed))));
    _thermalGPU->setSpeedSlider(
        settingsWholeNumber(settings.value(settingsKeyText(SettingsKey::GPUFanSpeed))));

    // The threshold in force follows the selected item even when the selection did not change.
    loadThreshold(_limitTempCPU, settings.value(settingsKeyText(SettingsKey::CPUThresholdTemp)),
                  FAILSAFE_CPU_TEMP);
    onLimitCPUChange();
    loadThreshold(_limitTempGPU, settings.value(settingsKeyText(SettingsKey::GPUThresholdTemp)),
                  FAILSAFE_GPU_TEMP);
    onLimitGPUChange();

    const QVariant failsafe = settings.value(settingsKeyText(SettingsKey::FailSafeIsOnFlag));
    _failsafeCB->setChecked(!failsafe.isValid() || failsafe.toString().isEmpty() ||
                            settingsFlag(failsafe));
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
    _loadAppSettings();
}

void ORVANE_GUI::_syncAppSettings() {
    const auto failure = settings.save();
    if (!failure) {
        _settingsUnsaved = false;
        return;
    }
    if (std::exchange(_settingsUnsaved, true))
        return;
    _print(QStringLiteral("Settings cannot be saved to %1: %2").arg(settings.fileName(), *failure));
    toasterMessage({QStringLiteral("Settings cannot be saved"), settings.fileName()});
}
