// SPDX-License-Identifier: GPL-3.0-or-later
#include "AppColors.h"
#include "AppGUI.h"
#include "DOVOThermal.h"
#include "QGaugeTrayIcon.h"
#include "QRadioButtonSet.h"
#include "ThermalUnitWidget.h"
#include "TrayIconEngine.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QLabel>
#include <algorithm>
#include <cmath>
#include <exception>

namespace {

// A platform error while reading counts as no reading: the fail-safe must still run then.
template <typename Read> std::optional<int> reading(Read read) {
    try {
        return read();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

QString readingText(std::optional<int> value) {
    return value ? QString::number(*value) : QStringLiteral("n/a");
}

// A threshold from a combo box's text: only plain decimal digits count.
std::optional<int> thresholdFromText(const QString& text) {
    if (text.isEmpty())
        return std::nullopt;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    }
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

// The label of the mode the switch has checked, as its button shows it; looked up, not read
// from the buttons, since every tick asks.
QString checkedModeLabel(const QRadioButtonSet& modes) {
    const std::optional<QString> checked = modes.getChecked();
    for (const auto& [label, mode] : ORVANE_GUI::ThermalMode::LABELLED)
        if (mode == checked)
            return label;
    return {};
}

} // namespace

void ORVANE_GUI::updateAppState() {
    const auto gpuTemp =
        reading([this] { return _dovo.getFanRelatedTemp(DOVOThermal::GPUFanIdx); });
    const auto gpuRpm = reading([this] { return _dovo.getFanRPM(DOVOThermal::GPUFanIdx); });
    const auto cpuTemp =
        reading([this] { return _dovo.getFanRelatedTemp(DOVOThermal::CPUFanIdx); });
    const auto cpuRpm = reading([this] { return _dovo.getFanRPM(DOVOThermal::CPUFanIdx); });
    _readings = {gpuTemp, gpuRpm, cpuTemp, cpuRpm};

    for (const FirmwareNews& news : _dovo.takeNews()) {
        if (news.changedFromOutside)
            _onFirmwareChangedFromOutside(QString::fromStdString(*news.changedFromOutside));
        else
            toasterMessage(
                {QString::fromStdString(news.summary), QString::fromStdString(news.body)}, false);
    }

    if (gpuTemp)
        _thermalGPU->setTemp(*gpuTemp);
    if (gpuRpm)
        _thermalGPU->setFanRPM(*gpuRpm);
    if (cpuTemp)
        _thermalCPU->setTemp(*cpuTemp);
    if (cpuRpm)
        _thermalCPU->setFanRPM(*cpuRpm);

    // Only a unit the machine has counts: a one-fan laptop has no GPU position. On a unit that
    // exists, an unreadable temperature is as alarming as a hot one.
    const auto unitIsHigh = [this](std::size_t fanIdx, std::optional<int> temp, int threshold) {
        return fanIdx < _dovo.fanIds().size() && (!temp || *temp >= threshold);
    };
    // A sensor that no label places may be either unit's: the lower threshold holds it.
    QString unplacedHigh;
    for (const auto& [name, temp] : _dovo.getUnplacedTemps())
        if (!temp || *temp >= std::min(_failsafeGPUTemp, _failsafeCPUTemp))
            unplacedHigh += QLatin1Char(' ') + QString::fromStdString(name) + QLatin1Char('=') +
                            (temp ? QString::number(*temp) : QStringLiteral("n/a"));
    const bool high = unitIsHigh(DOVOThermal::GPUFanIdx, gpuTemp, _failsafeGPUTemp) ||
                      unitIsHigh(DOVOThermal::CPUFanIdx, cpuTemp, _failsafeCPUTemp) ||
                      !unplacedHigh.isEmpty();
    const FailsafeInstant now = _seams.failsafeClock();
    if (high) {
        _failsafeTempIsHighTs = now;
        if (!_failsafeTempIsHighStartTs)
            _failsafeTempIsHighStartTs = now.monotonic;
    } else {
        _failsafeTempIsHighStartTs.reset();
    }

    if (_failsafeOn && _modeSwitch->getChecked() != ThermalMode::G_Mode && high &&
        now.monotonic - *_failsafeTempIsHighStartTs > FAILSAFE_TRIGGER_DELAY_SEC) {
        _failsafeTrippedPrevModeStr = _modeSwitch->getChecked();
        _modeSwitch->setChecked(ThermalMode::G_Mode);
        _toasterMessageCurrentMode(QStringLiteral("failsafe"));
        _print(QStringLiteral("Fail-safe tripped at GPU=%1 CPU=%2")
                   .arg(readingText(gpuTemp), readingText(cpuTemp)) +
               unplacedHigh);
    }

    // A remembered mode implies a recorded high reading: the trip happens on one.
    if (_failsafeTrippedPrevModeStr && _failsafeTempIsHighTs &&
        now.monotonic - _failsafeTempIsHighTs->monotonic >
            FAILSAFE_RESET_AFTER_TEMP_IS_OK_FOR_SEC) {
        const QString previous = *_failsafeTrippedPrevModeStr;
        _modeSwitch->setChecked(previous);
        _toasterMessageCurrentMode(QStringLiteral("failsafe"));
        _failsafeTrippedPrevModeStr.reset();
        _print(QStringLiteral("Fail-safe reset"));
    }

    QString modeShown = checkedModeLabel(*_modeSwitch);
    if (_firmwareChangedFromOutside)
        modeShown += QStringLiteral(" (the firmware now: %1)").arg(*_firmwareChangedFromOutside);
    // Each new icon or tool-tip costs the tray host a redraw (an X round trip, a message to a
    // StatusNotifierItem host): a steady reading sends neither.
    // Until a tray exists the readings and the text are only kept, for the icon made then: the
    // first drawing loads the digits' font, which the window's first frame does not need.
    if (tray && trayIcon->update({gpuTemp, cpuTemp}))
        tray->setIcon(QIcon(new TrayIconEngine(*trayIcon)));
    if (_trayToolTip.update({{QStringLiteral("GPU"), DOVOThermal::GPUFanIdx, gpuTemp, gpuRpm},
                             {QStringLiteral("CPU"), DOVOThermal::CPUFanIdx, cpuTemp, cpuRpm}},
                            _dovo.fanIds().size(), modeShown) &&
        tray)
        tray->setToolTip(_trayToolTip.text());

    _saveAppSettings();
    _publishControlState();
}

void ORVANE_GUI::updFailsafeIndicator() {
    Colors colour = _failsafeOn ? Colors::GREEN : Colors::DARK_GREY;
    QString toolTip = QStringLiteral("Normal");
    if (_failsafeTempIsHighTs) {
        colour = _failsafeTrippedPrevModeStr ? Colors::RED : Colors::YELLOW;
        const auto seconds = static_cast<qint64>(std::floor(_failsafeTempIsHighTs->wall));
        toolTip =
            QStringLiteral("Last high temp at ") +
            QDateTime::fromSecsSinceEpoch(seconds).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    failsafeIndicator->setStyleSheet(
        QStringLiteral("QLabel { min-height: 14px; min-width: 14px; max-height: 14px; "
                       "max-width: 14px; border: 1px solid %1; border-radius: 7px; "
                       "background: %2; }")
            .arg(value(Colors::GREY), value(colour)));
    failsafeIndicator->setToolTip(toolTip);
}

void ORVANE_GUI::onLimitGPUChange() {
    if (const auto threshold = thresholdFromText(_limitTempGPU->currentText()))
        _failsafeGPUTemp = *threshold;
}

void ORVANE_GUI::onLimitCPUChange() {
    if (const auto threshold = thresholdFromText(_limitTempCPU->currentText()))
        _failsafeCPUTemp = *threshold;
}

void ORVANE_GUI::onFailsafeCB() {
    _failsafeOn = _failsafeCB->isChecked();
    _failsafeTempIsHighTs.reset();
    _failsafeTrippedPrevModeStr.reset();
    _failsafeTempIsHighStartTs.reset();
    updFailsafeIndicator();
    _publishControlState();
}

void ORVANE_GUI::_restartFailsafeWait() {
    // The monotonic clock may or may not have run during the sleep: a high reading from before
    // it says nothing of the machine now.
    _failsafeTempIsHighStartTs.reset();
}

bool ORVANE_GUI::_chooseForTheFailsafeReset(const QString& name, const QString& by) {
    if (!_failsafeTrippedPrevModeStr)
        return false;
    if (name == ThermalMode::G_Mode) {
        // Restoring G mode would restore nothing, and the dot would stay red past the reset.
        _failsafeTrippedPrevModeStr.reset();
        _print(
            QStringLiteral("%1: G_Mode, in force already: the fail-safe restores nothing").arg(by));
        updFailsafeIndicator();
        _publishControlState();
    } else {
        _failsafeTrippedPrevModeStr = name;
        _print(QStringLiteral("%1: %2 once the fail-safe resets").arg(by, name));
    }
    return true;
}
