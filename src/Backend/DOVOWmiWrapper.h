// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "FirmwareInstance.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Encodes the firmware's WMI method protocol: one argument word per request, and every way the
// firmware can fail to answer folded into an absent result.
class DOVOWmiWrapper {
public:
    enum class ThermalMode : std::uint8_t { Custom = 0, Balanced = 151, G_Mode = 171 };

    // The only mapping between mode names ("Custom", "Balanced", "G_Mode") and members.
    static std::optional<ThermalMode> modeFromName(std::string_view name);
    static std::optional<std::string_view> modeName(ThermalMode mode);

    static constexpr int SENSOR_ID_FIRST = 1;
    static constexpr int SENSOR_ID_LAST = 48;
    static constexpr int FAN_ID_FIRST = 49;
    static constexpr int FAN_ID_LAST = 99;
    static constexpr int _USTT_Balanced = 160;

    using FanSensorsCount = std::vector<std::pair<int, int>>;
    using FanSensorsIds = std::vector<std::pair<int, std::vector<int>>>;

    explicit DOVOWmiWrapper(std::shared_ptr<FirmwareInstance> dovo);

    std::optional<int> GetSensorTemperature(int sensorId);
    std::optional<int> GetFanRPM(int fanId);
    std::optional<int> GetFanRPMPercent(int fanId);
    std::optional<int> GetFanRelatedSensorsCountById(int fanId);
    std::optional<int> GetFanRelatdSensorsById(int fanId, int sensorIdx);
    FanSensorsCount GetFanIdsAndRelatedSensorsCount();
    FanSensorsIds GetFanIdsAndRelatedSensorsIds();
    // Throws std::invalid_argument for a value that is not a member.
    bool ApplyThermalMode(ThermalMode mode);
    bool SetAddonSpeedPercent(int fanId, int speed);

    // The word sent to the firmware: operation code, then two byte-wide operands.
    static std::uint32_t argumentWord(int operation, int operand1, int operand2 = 0);

private:
    enum class BalancedPatch { NotProbed, Accepted, Rejected };

    bool _Thermal_Control(int code);
    std::optional<int> _call(const std::string& method, std::uint32_t arg);

    std::shared_ptr<FirmwareInstance> _dovo;
    BalancedPatch _balancedModePatch = BalancedPatch::NotProbed;
};
