// SPDX-License-Identifier: GPL-3.0-or-later
#include "Failsafe.h"

#include "DOVOThermal.h"

#include <algorithm>

// Judges a tick's temperatures and steps the fail-safe on the result. The judgement's high flag
// feeds the tick, which times the current run of high readings and the calm since the last one,
// and answers with a trip, a reset or nothing. The indicator is read from the same recorded state,
// so it needs no bookkeeping of its own.
Failsafe::Judgement Failsafe::judge(const Readings& readings, std::size_t fanCount,
                                    const std::vector<UnplacedTemperature>& unplaced) const {
    const auto unitIsHigh = [fanCount](std::size_t fanIdx, std::optional<int> temp, int threshold) {
        return fanIdx < fanCount && (!temp || *temp >= threshold);
    };
    Judgement judgement;
    for (const auto& [name, temp] : unplaced)
        if (!temp || *temp >= std::min(_gpuThreshold, _cpuThreshold))
            judgement.unplacedHigh += QLatin1Char(' ') + QString::fromStdString(name) +
                                      QLatin1Char('=') +
                                      (temp ? QString::number(*temp) : QStringLiteral("n/a"));
    // With the default thresholds of 85 and 95, an unplaced sensor at 88 is high while a CPU at 88
    // is not.
    judgement.high = unitIsHigh(DOVOThermal::GPUFanIdx, readings.gpuTemp, _gpuThreshold) ||
                     unitIsHigh(DOVOThermal::CPUFanIdx, readings.cpuTemp, _cpuThreshold) ||
                     !judgement.unplacedHigh.isEmpty();
    return judgement;
}

Failsafe::Step Failsafe::tick(bool high, const FailsafeInstant& now, ThermalMode inForce) {
    if (high) {
        _lastHigh = now;
        // Later high readings must not move the start, or the trigger delay would never pass.
        if (!_highSince)
            _highSince = now.monotonic;
    } else {
        _highSince.reset();
    }
    // The delay must be exceeded: a run begun at 100 s trips at 108.5 s, not at 108 s. A high tick
    // has set _highSince above, so reading it here is valid.
    if (_on && inForce != ThermalMode::G_Mode && high &&
        now.monotonic - *_highSince > TRIGGER_DELAY_SEC) {
        _remembered = inForce;
        return {Step::Kind::Trip};
    }
    // A remembered mode implies a recorded high reading: the trip happens on one.
    if (_remembered && _lastHigh &&
        now.monotonic - _lastHigh->monotonic > RESET_AFTER_TEMP_IS_OK_FOR_SEC)
        return {Step::Kind::Reset, *std::exchange(_remembered, std::nullopt)};
    return {};
}

void Failsafe::setOn(bool on) {
    _on = on;
    _lastHigh.reset();
    _remembered.reset();
    _highSince.reset();
}

Failsafe::Indicator Failsafe::indicator() const {
    // Only setOn() clears the last high reading, so High stays shown after the temperatures fall.
    if (!_lastHigh)
        return {_on ? Indicator::State::Normal : Indicator::State::Off, std::nullopt};
    return {_remembered ? Indicator::State::Tripped : Indicator::State::High, _lastHigh->wall};
}
