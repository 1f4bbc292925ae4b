// SPDX-License-Identifier: GPL-3.0-or-later
#include "ThermalModel.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// Two heat sources whose temperatures chase a moving target in small time steps. The target
// follows from a periodic load and from the cooling that the mode and the boosts give; fan speeds
// are worked out directly from mode, boost and load and keep no state. Only advance() moves the
// temperatures, so temperature() answers for the last time advanced to, while rpm() takes a time
// of its own.
constexpr int MODE_CUSTOM = 0;
constexpr int MODE_G = 171;
constexpr double TIME_CONSTANT_SEC = 20;
constexpr double STEP_SEC = 0.5;
// Far beyond the time constant the past no longer matters.
constexpr double HISTORY_SEC = 30 * TIME_CONSTANT_SEC;
constexpr int BOOST_MAX = 120;

} // namespace

ThermalModel::ThermalModel() : _units{{{CPU_FAN, 40, 40, 0, 0}, {GPU_FAN, 41, 36, 2, 0}}} {
    for (Unit& unit : _units) {
        // Mode 151 takes the general cooling of 0.45, so the first unit starts settled at about
        // 59.4: 40 + 40 * 0.626 * 0.775.
        unit.temperature = target(unit, 0, 151, 0);
    }
}

double ThermalModel::load(const Unit& unit, double t) {
    // Between 0.05 and 0.95: a five-minute swell with a faster ripple on top.
    constexpr double tau = 2 * std::numbers::pi;
    return 0.5 + 0.3 * std::sin(tau * t / (300 + 60 * unit.loadPhase) + unit.loadPhase) +
           0.15 * std::sin(tau * t / 47 + 1 + unit.loadPhase);
}

double ThermalModel::cooling(int modeCode, int boost) {
    if (modeCode == MODE_G) {
        return 0.8;
    }
    if (modeCode == MODE_CUSTOM) {
        // A boost of 60 gives 0.15 + 0.5 * 60 / 120 = 0.4.
        return 0.15 + 0.5 * std::clamp(boost, 0, BOOST_MAX) / BOOST_MAX;
    }
    return 0.45;
}

double ThermalModel::target(const Unit& unit, double t, int modeCode, int boost) {
    return unit.ambient + unit.span * load(unit, t) * (1 - 0.5 * cooling(modeCode, boost));
}

int ThermalModel::boostOf(const std::map<int, int>& boosts, int fanId) {
    const auto boost = boosts.find(fanId);
    return boost == boosts.end() ? 0 : boost->second;
}

void ThermalModel::advance(double t, int modeCode, const std::map<int, int>& boosts) {
    // Time never runs backwards; written as a negation, the test also turns away a NaN.
    if (!(t > _time)) {
        return;
    }
    // After a long gap only the last 600 seconds are replayed, about 1200 steps.
    _time = std::max(_time, t - HISTORY_SEC);
    while (_time < t) {
        const double step = std::min(STEP_SEC, t - _time);
        _time += step;
        // The exact decay for this step's length, so a shorter last step weighs correspondingly
        // less.
        const double approach = 1 - std::exp(-step / TIME_CONSTANT_SEC);
        for (Unit& unit : _units) {
            const double goal = target(unit, _time, modeCode, boostOf(boosts, unit.fanId));
            unit.temperature += (goal - unit.temperature) * approach;
        }
    }
}

int ThermalModel::temperature(int sensorId) const {
    const std::size_t index = sensorId == CPU_SENSOR ? 0 : 1;
    if (sensorId != CPU_SENSOR && sensorId != GPU_SENSOR) {
        return 0;
    }
    return static_cast<int>(std::lround(_units[index].temperature));
}

int ThermalModel::rpm(int fanId, double t, int modeCode, const std::map<int, int>& boosts) const {
    const Unit& unit = fanId == CPU_FAN ? _units[0] : _units[1];
    const int extra = fanId == CPU_FAN ? 0 : 300;
    if (modeCode == MODE_G) {
        return 4800 + extra;
    }
    if (modeCode == MODE_CUSTOM) {
        return 1500 + extra + 28 * std::clamp(boostOf(boosts, fanId), 0, BOOST_MAX);
    }
    return 2000 + extra + static_cast<int>(std::lround(1600 * load(unit, t)));
}
