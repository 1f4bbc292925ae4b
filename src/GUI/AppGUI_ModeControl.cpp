// SPDX-License-Identifier: GPL-3.0-or-later
#include "AppGUI.h"
#include "DOVOThermal.h"
#include "GKeySource.h"
#include "Notifier.h"
#include "PlatformError.h"
#include "QRadioButtonSet.h"
#include "Resources.h"
#include "ThermalUnitWidget.h"

#include <QDateTime>
#include <exception>

namespace {

QString okOrFail(bool ok) {
    return ok ? QStringLiteral("ok") : QStringLiteral("fail");
}

} // namespace

void ORVANE_GUI::onModeChange(const QString& val) {
    const bool custom = val == ThermalMode::Custom;
    _thermalGPU->setSpeedDisabled(!custom);
    _thermalCPU->setSpeedDisabled(!custom);

    // Stays false in three cases that end alike: no firmware mode has this name, the firmware
    // refuses it, or the call throws.
    bool applied = false;
    QString remedy;
    if (const auto mode = DOVOWmiWrapper::modeFromName(val.toStdString())) {
        try {
            applied = _dovo.setMode(*mode);
        } catch (const RemediablePlatformError& error) {
            // What the user can do about it belongs in the box that ends the program.
            remedy = QString::fromStdString(error.what()) + QLatin1Char('\n');
        } catch (const std::exception&) {
            // A platform error is a refusal like any other: the firmware's mode is unknown.
            applied = false;
        }
    }
    _print(QStringLiteral("Set mode %1: %2").arg(val, okOrFail(applied)));
    // _errorExit() does not return, so everything below may rely on the mode having been accepted.
    if (!applied)
        _errorExit(QStringLiteral("Failed to set mode %1").arg(val),
                   remedy + QStringLiteral("Program is terminated"));

    // Goes by the mode switch, not by val, so the switch must already show Custom for the boosts
    // to be sent.
    updateFanSpeed();
    // The fail-safe stores the mode to return to before it selects G mode, so G mode must leave it
    // in place; any other mode ends the hold, and nothing is left to restore.
    if (val != ThermalMode::G_Mode)
        _failsafeTrippedPrevModeStr.reset();
    updFailsafeIndicator();
    _publishControlState();
}

void ORVANE_GUI::reapplyAfterResume() {
    if (_cleanedUp)
        return;
    const QString mode = _modeSwitch->getChecked().value_or(ThermalMode::Balanced);
    _print(QStringLiteral("Resumed: applying ") + mode);
    // The next high reading starts the count anew: first seen at 500 s on the monotonic clock, it
    // can trip the fail-safe only after 508 s.
    _restartFailsafeWait();
    // Called directly because the switch already shows this mode.
    onModeChange(mode);
}

void ORVANE_GUI::updateFanSpeed() {
    // Outside Custom no boost reaches the firmware; onModeChange() sends the sliders' values once
    // Custom is applied.
    if (_cleanedUp || _modeSwitch->getChecked() != ThermalMode::Custom)
        return;
    setFanSpeed(QStringLiteral("GPU"), _thermalGPU->getSpeedSlider());
    setFanSpeed(QStringLiteral("CPU"), _thermalCPU->getSpeedSlider());
}

// Any name but "GPU" means the CPU fan. A failure is only printed, while a refused mode ends the
// program.
void ORVANE_GUI::setFanSpeed(const QString& fan, int speed) {
    const auto fanIdx =
        fan == QLatin1String("GPU") ? DOVOThermal::GPUFanIdx : DOVOThermal::CPUFanIdx;
    bool applied = false;
    try {
        applied = _dovo.setFanSpeed(fanIdx, speed);
    } catch (const std::exception&) {
        applied = false;
    }
    _print(QStringLiteral("Set %1 fan speed to %2: %3").arg(fan).arg(speed).arg(okOrFail(applied)));
}

// Toggles G mode for the key and the control interface alike: from Custom, the first press stores
// Custom and selects G mode, the second returns to Custom. With G mode on and no mode stored by an
// earlier press, it goes to Balanced.
void ORVANE_GUI::_onGModeHotKeyPressed() {
    if (_cleanedUp)
        return;
    const QString selected = _modeSwitch->getChecked().value_or(ThermalMode::Balanced);
    if (selected == ThermalMode::G_Mode) {
        _modeSwitch->setChecked(_gModeKeyPrevModeStr.value_or(ThermalMode::Balanced));
    } else {
        _gModeKeyPrevModeStr = selected;
        _modeSwitch->setChecked(ThermalMode::G_Mode);
    }
    _toasterMessageCurrentMode();
}

void ORVANE_GUI::_selectModeFromElsewhere(const QString& name) {
    if (_modeSwitch->getChecked() == name)
        return;
    _modeSwitch->setChecked(name);
    _toasterMessageCurrentMode();
}

void ORVANE_GUI::_tellGKeyShortfall(const GKeyShortfall& shortfall) {
    if (_cleanedUp)
        return;
    // Told once, maybe at log-on while nobody looks: it stays until dismissed.
    toasterMessage({shortfall.summary, shortfall.why}, false);
}

void ORVANE_GUI::_toasterMessageCurrentMode(const std::optional<QString>& source) {
    const bool failsafe = source == QStringLiteral("failsafe");
    QString mode = _modeSwitch->getChecked().value_or(QString());
    // The notice shows G_Mode as G-Mode.
    mode.replace(QLatin1Char('_'), QLatin1Char('-'));
    // A source's notices form a series: the fail-safe's never expire, and each takes the place
    // of the one before, so a temperature hovering at the threshold does not stack them up.
    toasterMessage({mode,
                    QStringLiteral("GPU: %1°C, CPU: %2°C")
                        .arg(_thermalGPU->getTemp())
                        .arg(_thermalCPU->getTemp()),
                    QStringLiteral("Thermal mode changed") +
                        (failsafe ? QStringLiteral(" [Fail-safe]") : QString())},
                   !failsafe, source.value_or(QString()));
}

void ORVANE_GUI::toasterMessage(const QStringList& lines, bool expire, const QString& series) {
    Notice notice;
    notice.lines = lines;
    // The 5 s count from the making of the notice; one that must stay gets no expiration set.
    if (expire)
        notice.expiration = QDateTime::currentDateTime().addSecs(5);
    notice.imagePath = resourcePath(GUI_ICON);
    notice.series = series;
    _toaster->show(notice);
}
