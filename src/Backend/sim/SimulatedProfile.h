// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "HardwareInfoSource.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

// A value that may change with time: at time t the value of the entry with the latest time not
// later than t (of equal times the one listed last); absent before the first entry and where the
// entry is null.
class Timeline {
public:
    Timeline() = default;
    static Timeline constant(std::optional<std::int64_t> value);
    void add(double time, std::optional<std::int64_t> value);
    std::optional<std::int64_t> at(double time) const;

private:
    std::vector<std::pair<double, std::optional<std::int64_t>>> _points;
};

// What the firmware answers to one invocation.
struct SimulatedAnswer {
    enum class Kind { Integer, None, Text, Error };
    Kind kind = Kind::None;
    std::int64_t value = 0xFFFFFFFF;

    static SimulatedAnswer integer(std::int64_t value);
    static SimulatedAnswer none() { return {}; }
    static SimulatedAnswer text() { return {Kind::Text, 0}; }
    static SimulatedAnswer error() { return {Kind::Error, 0}; }
    static SimulatedAnswer of(std::optional<std::int64_t> value);
};

struct SimulatedFan {
    int id = 0;
    std::vector<std::optional<std::int64_t>> sensors;
    std::optional<Timeline> count; // absent: the number of sensors
    Timeline rpm;
    std::optional<Timeline> percent; // absent: follows rpm
};

struct SimulatedProfile {
    std::set<std::string> methods;
    std::vector<SimulatedFan> fans;
    std::map<int, Timeline> temperatures;
    std::set<std::int64_t> refuseModes;
    bool refuseBoost = false;
    std::map<std::uint32_t, SimulatedAnswer> answers;
    std::vector<InstanceProperties> processors;
    std::vector<InstanceProperties> videoControllers;
    // Temperatures and speeds of fans 49 and 50 come from the thermal model.
    bool thermalModel = false;

    const SimulatedFan* fan(int id) const;

    static SimulatedProfile builtIn();
    // Throws PlatformError naming the source and the key or the position of the problem.
    static SimulatedProfile parse(const std::string& json, const std::string& source);
};
