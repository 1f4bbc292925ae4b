// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "DOVOWmiWrapper.h"
#include "HardwareInfoSource.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

class FirmwareEnvironment;

struct NoDOVOWMIClass : std::runtime_error {
    explicit NoDOVOWMIClass(std::string detail = {});
    // What the platform found and what the user can do next; empty when it has nothing to add.
    std::string detail;
};

struct CannotInstDOVOWMI : std::runtime_error {
    CannotInstDOVOWMI();
};

// The window's handle on the hardware: fans by position, found at construction and again when
// the firmware reads another device.
class DOVOThermal {
public:
    using Mode = DOVOWmiWrapper::ThermalMode;
    using ModeType = Mode;
    static constexpr std::size_t CPUFanIdx = 0;
    static constexpr std::size_t GPUFanIdx = 1;

    // Finds the firmware: the simulated one when ORVANE_FIRMWARE asks for it, else the
    // platform's WMI. Prints the platform's text, then throws NoDOVOWMIClass or CannotInstDOVOWMI.
    DOVOThermal();
    // As above, in the given environment.
    explicit DOVOThermal(std::unique_ptr<FirmwareEnvironment> environment);
    // With a given wrapper (no firmware lookup) and hardware-name source; a null source means
    // the default namespace of the environment the default constructor would use.
    DOVOThermal(std::unique_ptr<DOVOWmiWrapper> dovo, std::unique_ptr<HardwareInfoSource> wmi);
    ~DOVOThermal();

    DOVOThermal(const DOVOThermal&) = delete;
    DOVOThermal& operator=(const DOVOThermal&) = delete;

    std::optional<int> getFanRelatedTemp(std::size_t fanIdx);
    std::optional<int> getFanRPM(std::size_t fanIdx);
    bool setFanSpeed(std::size_t fanIdx, int speed);
    bool setMode(ModeType mode);
    std::vector<std::optional<int>> getAllTemp();
    std::vector<std::optional<int>> getAllFanRPM();
    bool setAllFanSpeed(int speed);
    std::optional<std::string> getHardwareName(std::size_t fanIdx);

    const DOVOWmiWrapper::FanSensorsIds& fanIdsAndRelatedSensorsIds() const {
        return _fanIdsAndRelatedSensorsIds;
    }
    const std::vector<int>& fanIds() const { return _fanIds; }
    const std::vector<int>& sensorIds() const { return _sensorIds; }
    // What the discovery could not pair so that the fail-safe sees it; printed once when found.
    const std::optional<WatchGap>& watchGap() const { return _watchGap; }
    // The sensors a panel shows by a guess ("temp1, temp3"), no label saying whose they are;
    // printed once when found.
    const std::optional<std::string>& pairingGuess() const { return _pairingGuess; }
    // Every temperature that no label places with a unit, read now ("temp3" and its reading),
    // for the fail-safe to hold against its lower threshold; empty where the firmware places all.
    std::vector<UnplacedTemperature> getUnplacedTemps();
    // Why Custom, the fans' boost, does nothing on this machine; none where a fan can be boosted.
    const std::optional<std::string>& customShortfall() const { return _customShortfall; }
    // What the firmware has to tell since the last call (a device gone or back), already printed;
    // where another device is read from now on, its fans and sensors are found anew first.
    std::vector<FirmwareNews> takeNews();
    // The firmware's writes for Balanced with no boost, opened now (FirmwareInstance).
    std::vector<PreparedWrite> prepareBalancedWrites();

private:
    void construct(FirmwareEnvironment* environment, std::unique_ptr<DOVOWmiWrapper> dovo,
                   std::unique_ptr<HardwareInfoSource> wmi);
    void discover();

    std::unique_ptr<DOVOWmiWrapper> _dovo;
    DOVOWmiWrapper::FanSensorsIds _fanIdsAndRelatedSensorsIds;
    std::vector<int> _fanIds;
    std::vector<int> _sensorIds;
    std::optional<WatchGap> _watchGap;
    std::optional<std::string> _pairingGuess;
    std::optional<std::string> _customShortfall;
    std::shared_ptr<FirmwareInstance> _instance; // the one found, when it was looked for
    std::unique_ptr<HardwareInfoSource> _wmi;
};
