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

std::vector<OutParameter> SysfsFirmware::invoke(const std::string& name, std::uint32_t argument) {
    std::lock_guard lock(_mutex);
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
    if (operation == 4) {
        if (id < 1 || id > SENSOR_ID_LAST) {
            return std::nullopt;
        }
        const auto millidegrees = readIntegerAttribute(attribute("temp", id, "input"));
        if (!millidegrees) {
            return std::nullopt;
        }
        return std::llround(static_cast<double>(*millidegrees) / 1000);
    }
    const HwmonLaptop::Fan* theFan = fan(id);
    if (!theFan || (operation != 5 && operation != 6)) {
        return std::nullopt;
    }
    const auto rpm = readIntegerAttribute(attribute("fan", theFan->channel, "input"));
    if (operation == 5 || !rpm) {
        return rpm;
    }
    const auto maximum = readIntegerAttribute(attribute("fan", theFan->channel, "max"));
    if (!maximum || *maximum <= 0) {
        return std::nullopt;
    }
    return std::llround(static_cast<double>(*rpm) * 100 / static_cast<double>(*maximum));
}

std::optional<std::int64_t> SysfsFirmware::fanSensors(int operation, int fanId, int index) const {
    const HwmonLaptop::Fan* theFan = fan(fanId);
    if (operation == 1) {
        // An unpaired fan keeps its place, with no temperature.
        return theFan ? 1 : 0;
    }
    if (operation == 2 && theFan && index == 0 && theFan->temperatureChannel) {
        return *theFan->temperatureChannel;
    }
    return std::nullopt;
}

bool SysfsFirmware::control(int operation, int operand1, int operand2) {
    if (operation == 1) {
        return applyMode(operand1);
    }
    const HwmonLaptop::Fan* theFan = fan(operand1);
    if (operation != 2 || !theFan || !theFan->boost) {
        return false;
    }
    const std::string path = attribute("fan", theFan->channel, "boost");
    if (const int error = writeAttribute(path, std::to_string(operand2))) {
        throwWriteFailure(path, error);
    }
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
            writeBoosts(code == MODE_G ? BOOST_FULL : BOOST_NONE);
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
    writeBoosts(BOOST_NONE);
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

void SysfsFirmware::writeBoosts(int boost) {
    for (const auto& each : _laptop.fans) {
        if (!each.boost) {
            continue;
        }
        const std::string path = attribute("fan", each.channel, "boost");
        if (const int error = writeAttribute(path, std::to_string(boost))) {
            throwWriteFailure(path, error);
        }
    }
}
