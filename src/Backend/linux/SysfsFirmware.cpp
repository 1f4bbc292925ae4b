// SPDX-License-Identifier: GPL-3.0-or-later
#include "SysfsFirmware.h"

#include "SysfsAttributes.h"
#include "WriteFailure.h"

#include <algorithm>
#include <cmath>

namespace {

const std::string THERMAL_INFORMATION = "Thermal_Information";
const std::string GET_FAN_SENSORS = "GetFanSensors";
const std::string THERMAL_CONTROL = "Thermal_Control";

constexpr int FAN_ID_FIRST = 49;
constexpr int SENSOR_ID_LAST = 48;
constexpr std::int64_t NO_ANSWER = 0xFFFFFFFF;
constexpr std::int64_t ACCEPTED = 0;
constexpr std::int64_t REFUSED = 1;

// Operation codes, byte 0 of the argument word, by method.
constexpr int OP_TEMPERATURE = 4;
constexpr int OP_RPM = 5;
constexpr int OP_RPM_PERCENT = 6;
constexpr int OP_SENSOR_COUNT = 1;
constexpr int OP_SENSOR_ID = 2;
constexpr int OP_APPLY_MODE = 1;
constexpr int OP_BOOST = 2;

constexpr int MODE_CUSTOM = 0;
constexpr int MODE_BALANCED = 151;
constexpr int MODE_G = 171;
constexpr int BOOST_NONE = 0;
constexpr int BOOST_FULL = 255;

} // namespace

SysfsFirmware::SysfsFirmware(HwmonLaptop laptop, std::shared_ptr<PlatformProfile> profile)
    : _laptop(std::move(laptop)), _profile(std::move(profile)) {}

bool SysfsFirmware::hasInvocableMethod(const std::string& name) const {
    return name == THERMAL_INFORMATION || name == GET_FAN_SENSORS || name == THERMAL_CONTROL;
}

std::optional<WatchGap> SysfsFirmware::watchGap() const {
    return _laptop.watchGap;
}

std::vector<OutParameter> SysfsFirmware::invoke(const std::string& name, std::uint32_t argument) {
    const int operation = static_cast<int>(argument & 0xFF);
    const int operand1 = static_cast<int>(argument >> 8 & 0xFF);
    const int operand2 = static_cast<int>(argument >> 16 & 0xFF);
    std::optional<std::int64_t> answer;
    if (name == THERMAL_INFORMATION) {
        answer = information(operation, operand1);
    } else if (name == GET_FAN_SENSORS) {
        answer = fanSensors(operation, operand1, operand2);
    } else if (name == THERMAL_CONTROL) {
        answer = control(operation, operand1, operand2) ? ACCEPTED : REFUSED;
    }
    return {answer.value_or(NO_ANSWER)};
}

const HwmonLaptop::Fan* SysfsFirmware::fan(int fanId) const {
    const int position = fanId - FAN_ID_FIRST;
    if (position < 0 || static_cast<std::size_t>(position) >= _laptop.fans.size()) {
        return nullptr;
    }
    return &_laptop.fans[static_cast<std::size_t>(position)];
}

std::string SysfsFirmware::attribute(const std::string& kind, int channel,
                                     const std::string& item) const {
    return _laptop.directory + "/" + kind + std::to_string(channel) + "_" + item;
}

std::optional<std::int64_t> SysfsFirmware::information(int operation, int id) {
    if (operation == OP_TEMPERATURE) {
        return id >= 1 && id <= SENSOR_ID_LAST ? temperature(fan(FAN_ID_FIRST + id - 1))
                                               : std::nullopt;
    }
    const HwmonLaptop::Fan* theFan = fan(id);
    if (!theFan || !theFan->channel || (operation != OP_RPM && operation != OP_RPM_PERCENT)) {
        return std::nullopt;
    }
    const auto rpm = readIntegerAttribute(attribute("fan", *theFan->channel, "input"));
    if (operation == OP_RPM || !rpm) {
        return rpm;
    }
    const auto maximum = readIntegerAttribute(attribute("fan", *theFan->channel, "max"));
    if (!maximum || *maximum <= 0) {
        return std::nullopt;
    }
    return std::llround(static_cast<double>(*rpm) * 100 / static_cast<double>(*maximum));
}

std::optional<std::int64_t> SysfsFirmware::temperature(const HwmonLaptop::Fan* position) const {
    if (!position) {
        return std::nullopt;
    }
    // A fan that follows several sensors answers to the hottest; one that cannot be read is no
    // reading, so that a silent sensor is never outvoted by a cool one.
    std::optional<long long> hottest;
    for (const int channel : position->temperatureChannels) {
        const auto millidegrees = readIntegerAttribute(attribute("temp", channel, "input"));
        if (!millidegrees) {
            return std::nullopt;
        }
        hottest = std::max(hottest.value_or(*millidegrees), *millidegrees);
    }
    if (!hottest) {
        return std::nullopt;
    }
    return std::llround(static_cast<double>(*hottest) / 1000);
}

std::optional<std::int64_t> SysfsFirmware::fanSensors(int operation, int fanId, int index) const {
    const HwmonLaptop::Fan* theFan = fan(fanId);
    if (operation == OP_SENSOR_COUNT) {
        // A fan without a temperature keeps its place, with none.
        return theFan ? 1 : 0;
    }
    // Each position's sensor id stands for its temperatures together: the id of position P is
    // P + 1.
    if (operation == OP_SENSOR_ID && theFan && index == 0 && !theFan->temperatureChannels.empty()) {
        return fanId - FAN_ID_FIRST + 1;
    }
    return std::nullopt;
}

bool SysfsFirmware::control(int operation, int operand1, int operand2) {
    if (operation == OP_APPLY_MODE) {
        return applyMode(operand1);
    }
    const HwmonLaptop::Fan* theFan = fan(operand1);
    if (operation != OP_BOOST || !theFan || theFan->boosts.empty()) {
        return false;
    }
    // Every fan of the panel's unit takes its boost.
    writeBoosts(theFan->boosts, operand2);
    return true;
}

bool SysfsFirmware::applyMode(int code) {
    if (code != MODE_CUSTOM && code != MODE_BALANCED && code != MODE_G) {
        // Among them the firmware's own Balanced variant, which this machine does not have.
        return false;
    }
    if (!_profile) {
        // The boosts are all there is to switch: none leaves the fans to the firmware, full
        // boost cools hardest, and Custom's own boosts follow from the window.
        if (code != MODE_CUSTOM) {
            writeBoosts(_laptop.allBoosts, code == MODE_G ? BOOST_FULL : BOOST_NONE);
        }
        return true;
    }
    if (code == MODE_CUSTOM) {
        // Without a custom profile the boosts act in the profile in force.
        if (offers("custom")) {
            _profile->select("custom");
        }
        return true;
    }
    if (!selectProfile(code == MODE_G ? "performance" : "balanced")) {
        return false;
    }
    // Boosts belong to Custom: none stays behind in the other modes.
    writeBoosts(_laptop.allBoosts, BOOST_NONE);
    return true;
}

bool SysfsFirmware::offers(const std::string& name) {
    const auto choices = _profile->choices();
    return std::find(choices.begin(), choices.end(), name) != choices.end();
}

bool SysfsFirmware::selectProfile(const std::string& name) {
    if (!offers(name)) {
        return false;
    }
    _profile->select(name);
    return true;
}

void SysfsFirmware::writeBoosts(const std::vector<int>& channels, int boost) {
    for (const int channel : channels) {
        const std::string path = attribute("fan", channel, "boost");
        if (const int error = writeAttribute(path, std::to_string(boost))) {
            throwWriteFailure(path, error);
        }
    }
}
