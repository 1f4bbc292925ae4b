// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <map>

// The built-in laptop's physics: a CPU (sensor 1, fan 49) and a GPU (sensor 2, fan 50) heated
// by a slow, smooth load, cooled by the mode and the fan boosts, each following its target
// temperature as a first-order lag. Everything is a function of the time it is advanced to.
class ThermalModel {
public:
    static constexpr int CPU_FAN = 49;
    static constexpr int GPU_FAN = 50;
    static constexpr int CPU_SENSOR = 1;
    static constexpr int GPU_SENSOR = 2;

    ThermalModel();
    // Moves the temperatures on to time t (seconds) under the given mode and boosts.
    void advance(double t, int modeCode, const std::map<int, int>& boosts);
    // Whole degrees; 0 for a sensor the model does not have.
    int temperature(int sensorId) const;
    int rpm(int fanId, double t, int modeCode, const std::map<int, int>& boosts) const;

private:
    struct Unit {
        int fanId;
        double ambient;
        double span;
        double loadPhase;
        double temperature;
    };

    static double load(const Unit& unit, double t);
    static double cooling(int modeCode, int boost);
    static double target(const Unit& unit, double t, int modeCode, int boost);
    static int boostOf(const std::map<int, int>& boosts, int fanId);

    std::array<Unit, 2> _units;
    double _time = 0;
};
