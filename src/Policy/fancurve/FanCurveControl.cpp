// SPDX-License-Identifier: GPL-3.0-or-later
#include "FanCurveControl.h"

#include <utility>

// Holds one fan's boost between ticks and moves it along the curve: up at once, down only after a
// wait. tick() is the one place where the boost changes; applyAgain() and setCurve() raise a flag
// that the next tick takes and clears.
FanCurveControl::FanCurveControl(FanCurve curve, int hysteresis, int responseSeconds)
    : _curve(std::move(curve)), _hysteresis(hysteresis), _responseSeconds(responseSeconds) {}

FanCurveControl::Step FanCurveControl::tick(std::optional<int> temperature, double now) {
    const std::optional<int> before = _boost;
    const bool again = std::exchange(_again, false);
    if (!temperature) {
        const bool lost = !std::exchange(_readingLost, true);
        if (!_boost)
            _boost = _curve.points().back().boost;
        // A gap in the readings ends a wait under way, so a fall needs the full response time
        // again afterwards.
        _lowSince.reset();
        return {*_boost, again || _boost != before, lost};
    }
    _readingLost = false;
    const int wanted = _curve.boostAt(*temperature);
    const auto set = [&] {
        _boost = wanted;
        _setAt = *temperature;
        _lowSince.reset();
    };
    // The highest boost taken for want of any reading was set at no temperature: the first
    // reading sets the curve's own at once.
    if (again || !_setAt || wanted > *_boost) {
        set();
    } else if (wanted == *_boost || *temperature > *_setAt - _hysteresis) {
        // With a hysteresis of 3 and a boost set at 70 °C, 68 restarts the wait and 67 lets it
        // run.
        _lowSince.reset();
    } else {
        if (!_lowSince)
            _lowSince = now;
        // A wait begun at 100 s with a response of 5 ends at the first tick at 105 s or later.
        if (now - *_lowSince >= _responseSeconds)
            set();
    }
    return {*_boost, again || _boost != before, false};
}

void FanCurveControl::applyAgain() {
    _again = true;
}

void FanCurveControl::setCurve(FanCurve curve) {
    _curve = std::move(curve);
    _again = true;
}
