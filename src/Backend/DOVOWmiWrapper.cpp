// SPDX-License-Identifier: GPL-3.0-or-later
#include "DOVOWmiWrapper.h"

#include "Diagnostics.h"
#include "PlatformError.h"

#include <algorithm>
#include <array>
#include <limits>
#include <stdexcept>

namespace {

const std::string THERMAL_INFORMATION = "Thermal_Information";
const std::string GET_FAN_SENSORS = "GetFanSensors";
const std::string THERMAL_CONTROL = "Thermal_Control";

// Operation codes, byte 0 of the argument word.
constexpr int OP_SENSOR_TEMPERATURE = 4;
constexpr int OP_FAN_RPM = 5;
constexpr int OP_FAN_RPM_PERCENT = 6;
// Codes have meaning only together with their method: 1 asks GetFanSensors for a count but makes
// Thermal_Control apply a mode.
constexpr int OP_FAN_SENSORS_COUNT = 1;
constexpr int OP_FAN_SENSOR_ID = 2;
constexpr int OP_APPLY_MODE = 1;
constexpr int OP_ADDON_SPEED = 2;

// The largest value one byte of the argument word can carry; 256 would be cut to 0.
constexpr int SPEED_MAX = 255;
// The index travels in one byte, so indexes past 255 would only repeat the same requests.
constexpr int SENSOR_INDEX_COUNT_MAX = 256;

// Both are the same 32 bits, all set, read as signed or as unsigned, depending on how the platform
// typed the answer.
constexpr std::int64_t NO_ANSWER_SIGNED = -1;
constexpr std::int64_t NO_ANSWER_UNSIGNED = 0xFFFFFFFF;

using Mode = DOVOWmiWrapper::ThermalMode;

struct ModeEntry {
    std::string_view name;
    Mode mode;
};
// The one table behind both lookups. A mode left out of it is also refused by ApplyThermalMode().
constexpr std::array<ModeEntry, 3> MODES{{
    {"Custom", Mode::Custom},
    {"Balanced", Mode::Balanced},
    {"G_Mode", Mode::G_Mode},
}};

bool isSensorId(int id) {
    return id >= DOVOWmiWrapper::SENSOR_ID_FIRST && id <= DOVOWmiWrapper::SENSOR_ID_LAST;
}

bool isFanId(int id) {
    return id >= DOVOWmiWrapper::FAN_ID_FIRST && id <= DOVOWmiWrapper::FAN_ID_LAST;
}

} // namespace

std::optional<DOVOWmiWrapper::ThermalMode> DOVOWmiWrapper::modeFromName(std::string_view name) {
    for (const auto& entry : MODES) {
        if (entry.name == name) {
            return entry.mode;
        }
    }
    return std::nullopt;
}

std::optional<std::string_view> DOVOWmiWrapper::modeName(ThermalMode mode) {
    for (const auto& entry : MODES) {
        if (entry.mode == mode) {
            return entry.name;
        }
    }
    return std::nullopt;
}

DOVOWmiWrapper::DOVOWmiWrapper(std::shared_ptr<FirmwareInstance> dovo) : _dovo(std::move(dovo)) {}

// Packs the operation into the lowest byte and the operands into the next two: 2, 0x33 and 100
// give 0x643302. Masking comes before shifting, so an oversized or negative value cannot spill
// into its neighbour.
std::uint32_t DOVOWmiWrapper::argumentWord(int operation, int operand1, int operand2) {
    const auto byte = [](int value) { return static_cast<std::uint32_t>(value) & 0xFFu; };
    return byte(operation) | byte(operand1) << 8 | byte(operand2) << 16;
}

// Nullopt covers a method that cannot be invoked, a first out-parameter that is not an integer,
// and the no-answer values. An empty result list throws instead. Only the first out-parameter is
// read.
std::optional<int> DOVOWmiWrapper::_call(const std::string& method, std::uint32_t arg) {
    if (!_dovo || !_dovo->hasInvocableMethod(method)) {
        return std::nullopt;
    }
    const std::vector<OutParameter> out = _dovo->invoke(method, arg);
    if (out.empty()) {
        throw PlatformError("The method " + method + " returned no out-parameter");
    }
    const auto* answer = std::get_if<std::int64_t>(&out.front());
    if (!answer || *answer == NO_ANSWER_SIGNED || *answer == NO_ANSWER_UNSIGNED) {
        return std::nullopt;
    }
    // A reading that does not fit an int is no reading the firmware could mean.
    if (*answer < std::numeric_limits<int>::min() || *answer > std::numeric_limits<int>::max()) {
        return std::nullopt;
    }
    return static_cast<int>(*answer);
}

std::optional<int> DOVOWmiWrapper::GetSensorTemperature(int sensorId) {
    // The check must come before packing, which would cut a larger id down to one byte and so ask
    // about another sensor.
    if (!isSensorId(sensorId)) {
        return std::nullopt;
    }
    return _call(THERMAL_INFORMATION, argumentWord(OP_SENSOR_TEMPERATURE, sensorId));
}

std::optional<int> DOVOWmiWrapper::GetFanRPM(int fanId) {
    if (!isFanId(fanId)) {
        return std::nullopt;
    }
    return _call(THERMAL_INFORMATION, argumentWord(OP_FAN_RPM, fanId));
}

std::optional<int> DOVOWmiWrapper::GetFanRPMPercent(int fanId) {
    if (!isFanId(fanId)) {
        return std::nullopt;
    }
    return _call(THERMAL_INFORMATION, argumentWord(OP_FAN_RPM_PERCENT, fanId));
}

std::optional<int> DOVOWmiWrapper::GetFanRelatedSensorsCountById(int fanId) {
    if (!isFanId(fanId)) {
        return std::nullopt;
    }
    return _call(GET_FAN_SENSORS, argumentWord(OP_FAN_SENSORS_COUNT, fanId));
}

std::optional<int> DOVOWmiWrapper::GetFanRelatdSensorsById(int fanId, int sensorIdx) {
    if (!isFanId(fanId)) {
        return std::nullopt;
    }
    return _call(GET_FAN_SENSORS, argumentWord(OP_FAN_SENSOR_ID, fanId, sensorIdx));
}

// Finds fans by asking every id in the range for its sensor count; one that gives no answer, or a
// count of 0 or less, is not listed.
DOVOWmiWrapper::FanSensorsCount DOVOWmiWrapper::GetFanIdsAndRelatedSensorsCount() {
    FanSensorsCount fans;
    for (int fanId = FAN_ID_FIRST; fanId <= FAN_ID_LAST; ++fanId) {
        const std::optional<int> count = GetFanRelatedSensorsCountById(fanId);
        if (count && *count > 0) {
            fans.emplace_back(fanId, *count);
        }
    }
    return fans;
}

DOVOWmiWrapper::FanSensorsIds DOVOWmiWrapper::GetFanIdsAndRelatedSensorsIds() {
    FanSensorsIds fans;
    for (const auto& [fanId, count] : GetFanIdsAndRelatedSensorsCount()) {
        std::vector<int> sensorIds;
        const int indexes = std::min(count, SENSOR_INDEX_COUNT_MAX);
        for (int index = 0; index < indexes; ++index) {
            // An index without an answer is skipped, so the list can be shorter than the count.
            // The fan is listed even if no sensor id came back.
            if (const std::optional<int> sensorId = GetFanRelatdSensorsById(fanId, index)) {
                sensorIds.push_back(*sensorId);
            }
        }
        fans.emplace_back(fanId, std::move(sensorIds));
    }
    return fans;
}

bool DOVOWmiWrapper::_Thermal_Control(int code) {
    // An empty optional never equals 0, so no answer counts as a refusal, just like a nonzero one.
    return _call(THERMAL_CONTROL, argumentWord(OP_APPLY_MODE, code)) == 0;
}

bool DOVOWmiWrapper::ApplyThermalMode(ThermalMode mode) {
    // An enum can hold a value outside its named ones through a cast; this stops it before
    // anything is sent.
    if (!modeName(mode)) {
        throw std::invalid_argument("Invalid argument: mode is not instance of ThermalMode");
    }
    int code = static_cast<int>(mode);
    if (mode == ThermalMode::Balanced) {
        // The probe really applies the mode. The first Balanced request therefore sends two
        // commands: the probe, then the same code again if it was accepted, or the plain Balanced
        // code if not. Later requests reuse the remembered outcome and send one.
        if (_balancedModePatch == BalancedPatch::NotProbed) {
            // A throwing probe leaves the state untouched, so the next request probes again.
            const bool accepted = _Thermal_Control(_USTT_Balanced);
            _balancedModePatch = accepted ? BalancedPatch::Accepted : BalancedPatch::Rejected;
            printDiagnostic(std::string("Balanced mode patch: ") +
                            (accepted ? std::to_string(_USTT_Balanced) : "False"));
        }
        if (_balancedModePatch == BalancedPatch::Accepted) {
            code = _USTT_Balanced;
        }
    }
    return _Thermal_Control(code);
}

bool DOVOWmiWrapper::SetAddonSpeedPercent(int fanId, int speed) {
    if (!isFanId(fanId)) {
        return false;
    }
    // Despite the name, values above 100 go through unchanged up to the byte limit; 300 is sent as
    // 255.
    const int sent = std::min(speed, SPEED_MAX);
    return _call(THERMAL_CONTROL, argumentWord(OP_ADDON_SPEED, fanId, sent)) == 0;
}
