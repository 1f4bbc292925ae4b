// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "FirmwareInstance.h"
#include "HardwareInfoSource.h"

#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class DOVOThermal;
class FirmwareEnvironment;
struct SimulatedProfile;
class ThermalModel;

// A laptop firmware in software: the built-in model or a JSON profile. It answers argument words
// as the real firmware does and records every invocation.
class SimulatedFirmware : public FirmwareInstance, public HardwareInfoSource {
public:
    static std::shared_ptr<SimulatedFirmware> builtIn();
    // Throw PlatformError naming the file (or "profile") and the problem.
    static std::shared_ptr<SimulatedFirmware> fromProfileFile(const std::string& path);
    static std::shared_ptr<SimulatedFirmware> fromProfileText(const std::string& json);

    ~SimulatedFirmware() override;

    bool hasInvocableMethod(const std::string& name) const override;
    std::vector<OutParameter> invoke(const std::string& name, std::uint32_t argument) override;
    std::vector<InstanceProperties> instances(const std::string& className) override;

    // Seconds since the firmware was created; timelines and the thermal model read it.
    void setClock(std::function<double()> secondsSinceStart);
    // A fixed temperature from now on; nullopt = no answer.
    void setTemperature(int sensorId, std::optional<int> celsius);
    // A fixed speed from now on; nullopt = no answer.
    void setFanRPM(int fanId, std::optional<int> rpm);
    // While set, every invocation throws PlatformError.
    void setFailing(bool failing);

    struct Call {
        std::string method;
        std::uint32_t argument;
        std::string answer; // decimal, "none", "text" or "error"
        bool operator==(const Call&) const = default;
    };
    std::vector<Call> calls() const;
    void clearCalls();
    // The record is for tests; the running program turns it off, or it would grow by every call.
    void setRecordingCalls(bool recording);
    // Appends "METHOD 0xXXXXXXXX -> ANSWER" per invocation; throws PlatformError if it cannot
    // be opened. An empty path stops logging.
    void setLogPath(const std::string& path);

    // The last mode code the firmware accepted (151 until one is), and a fan's accepted boost.
    int modeCode() const;
    int fanBoost(int fanId) const;

private:
    struct Answer;

    explicit SimulatedFirmware(std::unique_ptr<SimulatedProfile> profile);
    Answer answer(const std::string& method, std::uint32_t argument, double now);
    double now() const;

    std::unique_ptr<SimulatedProfile> _profile;
    std::unique_ptr<ThermalModel> _model;
    std::function<double()> _clock;
    std::map<int, std::optional<int>> _fixedTemperatures;
    std::map<int, std::optional<int>> _fixedRpms;
    std::map<int, int> _boosts;
    int _modeCode = 151;
    bool _failing = false;
    std::vector<Call> _calls;
    bool _recordingCalls = true;
    std::ofstream _log;
    mutable std::recursive_mutex _mutex;
};

// A facade on a simulated firmware, with hardware names from the same firmware (tests).
std::unique_ptr<DOVOThermal> makeSimulatedThermal(std::shared_ptr<SimulatedFirmware> sim);

// The environment that finds this firmware; makeFirmware runs at the class lookup.
std::unique_ptr<FirmwareEnvironment>
simulatedEnvironment(std::function<std::shared_ptr<SimulatedFirmware>()> makeFirmware);
