// SPDX-License-Identifier: GPL-3.0-or-later
#include "AppGUI.h"
#include "DOVOThermal.h"
#include "GKeySource.h"
#include "Notifier.h"
#include "QRadioButtonSet.h"
#include "Resources.h"
#include "ThermalUnitWidget.h"

#include <QDateTime>
#include <QLabel>
#include <exception>

namespace {

QString okOrFail(bool ok) {
    return ok ? QStringLiteral("ok") : QStringLiteral("fail");
}

// A temperature as read, not as a gauge pins it; "n/a" for none.
QString degrees(std::optional<int> reading) {
    return reading ? QString::number(*reading) + QStringLiteral("°C") : QStringLiteral("n/a");
}

// A mode as the window labels it ("G mode"); an unknown name as it is.
QString modeLabel(const QString& name) {
    for (const auto& [label, value] : ORVANE_GUI::ThermalMode::LABELLED)
        if (value == name)
            return label;
    return name;
}

} // namespace

void ORVANE_GUI::onModeChange(const QString& val) {
    const bool custom = val == ThermalMode::Custom;
    _thermalGPU->setSpeedDisabled(!custom);
    _thermalCPU->setSpeedDisabled(!custom);
    // A mode chosen here is what the firmware holds, whatever another program wrote before.
    _firmwareChangedFromOutside.reset();

    bool applied = false;
    QString reason;
    if (const auto mode = DOVOWmiWrapper::modeFromName(val.toStdString())) {
        try {
            applied = _dovo.setMode(*mode);
        } catch (const std::exception& error) {
            // A platform error is a refusal like any other: the firmware's mode is unknown. Its
            // text says what the user can do, or what the firmware lacks.
            reason = QString::fromStdString(error.what());
        }
    }
    _print(QStringLiteral("Set mode %1: %2").arg(val, okOrFail(applied)));
    if (!applied && val == ThermalMode::G_Mode) {
        // The fail-safe's own mode: ending the program would leave a hot machine unguarded, so
        // it is told and the watch goes on.
        const QString why = reason.isEmpty() ? QStringLiteral("the firmware refused it") : reason;
        _print(QStringLiteral("G mode not set, the fail-safe keeps watching: ") + why);
        toasterMessage({QStringLiteral("G mode not set"), why}, false);
    } else if (!applied) {
        _errorExit(QStringLiteral("Failed to set mode %1").arg(modeLabel(val)),
                   (reason.isEmpty() ? QString() : reason + QLatin1Char('\n')) +
                       QStringLiteral("Program is terminated"));
    }

    updateFanSpeed();
    if (val != ThermalMode::G_Mode)
        _failsafeTrippedPrevModeStr.reset();
    updFailsafeIndicator();
    _showFirmwareNow();
    _publishControlState();
}

void ORVANE_GUI::_onFirmwareChangedFromOutside(const QString& holds) {
    if (_cleanedUp)
        return;
    const QString mode = modeLabel(_modeSwitch->getChecked().value_or(ThermalMode::Balanced));
    const bool failsafe = _failsafeTrippedPrevModeStr.has_value();
    const double now = _seams.failsafeClock().monotonic;
    if (!_outsideChangeToldAt || now - *_outsideChangeToldAt >= OUTSIDE_CHANGE_TOLD_EVERY_SEC) {
        _outsideChangeToldAt = now;
        const QString answer = failsafe ? QStringLiteral("G mode set again for the fail-safe")
                                        : QStringLiteral("kept until a mode is chosen");
        _print(QStringLiteral("Firmware changed by another program: %1 in %2 (%3)")
                   .arg(holds, mode, answer));
        toasterMessage({QStringLiteral("Firmware changed by another program"),
                        QStringLiteral("Orvane's mode: %1, the firmware now: %2").arg(mode, holds),
                        answer},
                       false, QStringLiteral("outside"));
    }
    if (failsafe) {
        // The fail-safe holds G mode for the heat: nothing else may end it.
        onModeChange(ThermalMode::G_Mode);
        return;
    }
    _firmwareChangedFromOutside = holds;
    _showFirmwareNow();
}

void ORVANE_GUI::_showFirmwareNow() {
    _firmwareNow->setVisible(_firmwareChangedFromOutside.has_value());
    if (_firmwareChangedFromOutside)
        _firmwareNow->setText(QStringLiteral("The firmware now: %1 (changed by another program)")
                                  .arg(*_firmwareChangedFromOutside));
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
    if (_modeSwitch->getChecked() == name) {
        // The mode shown is not what another program left the firmware in: apply it again.
        if (_firmwareChangedFromOutside)
            onModeChange(name);
        return;
    }
    _modeSwitch->setChecked(name);
    _toasterMessageCurrentMode();
}

std::optional<QString> ORVANE_GUI::_modeUnavailable(const QString& name) const {
    const auto& shortfall = _dovo.customShortfall();
    if (name != ThermalMode::Custom || !shortfall)
        return std::nullopt;
    return QStringLiteral("Custom is not available: ") + QString::fromStdString(*shortfall);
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
    mode.replace(QLatin1Char('_'), QLatin1Char('-'));
    // A source's notices form a series: the fail-safe's never expire, and each takes the place
    // of the one before, so a temperature hovering at the threshold does not stack them up.
    toasterMessage({mode,
                    QStringLiteral("GPU: %1, CPU: %2")
                        .arg(degrees(_readings.gpuTemp), degrees(_readings.cpuTemp)),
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
