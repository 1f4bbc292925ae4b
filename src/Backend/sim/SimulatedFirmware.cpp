// SPDX-License-Identifier: GPL-3.0-or-later
#include "SimulatedFirmware.h"

#include "DOVOThermal.h"
#include "FirmwareEnvironment.h"
#include "PlatformError.h"
#include "SimulatedProfile.h"
#include "ThermalModel.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace {

// Plays the part of laptop firmware: it takes a method name and a 32-bit argument word and returns
// what the profile, the thermal model or a fixed override says. invoke() holds the mutex, reads
// the clock once, lets answer() choose the reply and change the mode or boost, then records and
// logs it before turning it into a return value or an exception. The mode code and the boosts are
// shared with the thermal model, which must be advanced to the present before either changes. The
// environment classes at the top wrap one shared firmware in the unique pointers that the lookup
// interfaces hand out.
const std::string THERMAL_INFORMATION = "Thermal_Information";
const std::string GET_FAN_SENSORS = "GetFanSensors";
const std::string THERMAL_CONTROL = "Thermal_Control";
const std::string PROFILE_SOURCE = "Simulated firmware profile";
const std::set<std::int64_t> KNOWN_MODES{0, 151, 160, 171};
// Used only when a fan has no percent timeline: 2000 rpm gives 2000 * 100 / 5000 = 40 percent. The
// result is not capped, so 5500 rpm gives 110.
constexpr int PERCENT_FULL_RPM = 5000;

std::string hexWord(std::uint32_t word) {
    // Ten characters for "0x" and eight digits, and one for the terminating zero.
    char text[11];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(word));
    return text;
}

std::string logText(const SimulatedAnswer& answer) {
    switch (answer.kind) {
    case SimulatedAnswer::Kind::Integer:
        return std::to_string(answer.value);
    case SimulatedAnswer::Kind::None:
        return "none";
    case SimulatedAnswer::Kind::Text:
        return "text";
    case SimulatedAnswer::Kind::Error:
        // Leaves the switch without a default, so that a compiler can warn about a kind that has
        // no case.
        break;
    }
    return "error";
}

// Lets a caller own a unique_ptr while the firmware behind it stays shared. Destroying this
// wrapper drops one reference and leaves the firmware alive for its other holders.
class SharedHardwareInfo : public HardwareInfoSource {
public:
    explicit SharedHardwareInfo(std::shared_ptr<HardwareInfoSource> source)
        : _source(std::move(source)) {}
    std::vector<InstanceProperties> instances(const std::string& className) override {
        return _source->instances(className);
    }

private:
    std::shared_ptr<HardwareInfoSource> _source;
};

class SimulatedClass : public FirmwareClass {
public:
    explicit SimulatedClass(std::shared_ptr<SimulatedFirmware> sim) : _sim(std::move(sim)) {}
    // The firmware is its own single instance, so calls made through the class reach the same
    // mode, boosts and call record as calls made on the object directly.
    std::vector<std::shared_ptr<FirmwareInstance>> instances() override { return {_sim}; }

private:
    std::shared_ptr<SimulatedFirmware> _sim;
};

class SimulatedEnvironment : public FirmwareEnvironment {
public:
    explicit SimulatedEnvironment(std::function<std::shared_ptr<SimulatedFirmware>()> make)
        : _make(std::move(make)) {}

    std::unique_ptr<FirmwareClass> firmwareClass() override {
        return std::make_unique<SimulatedClass>(firmware());
    }
    std::unique_ptr<HardwareInfoSource> defaultNamespace() override {
        return std::make_unique<SharedHardwareInfo>(firmware());
    }

private:
    // Makes the firmware on the first lookup and keeps it, so that the firmware class and the
    // hardware names come from one object. If _make throws, _sim stays empty and the next lookup
    // tries again. There is no lock here.
    std::shared_ptr<SimulatedFirmware> firmware() {
        if (!_sim) {
            _sim = _make();
        }
        return _sim;
    }

    std::function<std::shared_ptr<SimulatedFirmware>()> _make;
    std::shared_ptr<SimulatedFirmware> _sim;
};

} // namespace

// Defined here because the header only declares the name; that keeps SimulatedAnswer out of the
// header.
struct SimulatedFirmware::Answer : SimulatedAnswer {};

SimulatedFirmware::SimulatedFirmware(std::unique_ptr<SimulatedProfile> profile)
    : _profile(std::move(profile)), _model(std::make_unique<ThermalModel>()) {
    // The start time is captured by value, so the default clock reads 0 at construction and does
    // not depend on this object's address.
    const auto start = std::chrono::steady_clock::now();
    _clock = [start] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
}

// Must stay in this file: the header only forward-declares SimulatedProfile and ThermalModel, and
// a unique_ptr needs the complete type to delete it.
SimulatedFirmware::~SimulatedFirmware() = default;

std::shared_ptr<SimulatedFirmware> SimulatedFirmware::builtIn() {
    // The constructor is private, so std::make_shared could not call it; a plain new inside a
    // member can.
    return std::shared_ptr<SimulatedFirmware>(
        new SimulatedFirmware(std::make_unique<SimulatedProfile>(SimulatedProfile::builtIn())));
}

std::shared_ptr<SimulatedFirmware> SimulatedFirmware::fromProfileFile(const std::string& path) {
    const std::string source = PROFILE_SOURCE + " " + path;
    // Binary mode passes the bytes on unchanged, so the line and column in a parse error match the
    // file.
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw PlatformError("Cannot read " + source +
                            ": the file does not exist or is not readable");
    }
    std::ostringstream text;
    text << file.rdbuf();
    if (file.bad()) {
        throw PlatformError("Cannot read " + source);
    }
    return std::shared_ptr<SimulatedFirmware>(new SimulatedFirmware(
        std::make_unique<SimulatedProfile>(SimulatedProfile::parse(text.str(), source))));
}

std::shared_ptr<SimulatedFirmware> SimulatedFirmware::fromProfileText(const std::string& json) {
    return std::shared_ptr<SimulatedFirmware>(new SimulatedFirmware(
        std::make_unique<SimulatedProfile>(SimulatedProfile::parse(json, PROFILE_SOURCE))));
}

// Depends on the profile's method list alone. A firmware set to fail still reports its methods;
// only the calls fail.
bool SimulatedFirmware::hasInvocableMethod(const std::string& name) const {
    std::lock_guard lock(_mutex);
    return _profile->methods.contains(name);
}

// Takes no lock itself. The caller must hold _mutex, because setClock() can replace the function.
double SimulatedFirmware::now() const {
    return _clock();
}

// Chooses the reply for one call at time t, with _mutex held by invoke(). The order of the checks
// is the order of precedence: failure or a missing method, then an answer the profile fixes for
// the whole word, then the behaviour of the named method. A method or operation not handled below
// ends as "none", not as an error.
SimulatedFirmware::Answer SimulatedFirmware::answer(const std::string& method,
                                                    std::uint32_t argument, double t) {
    const auto result = [](SimulatedAnswer answer) { return Answer{answer}; };
    if (_failing || !_profile->methods.contains(method)) {
        return result(SimulatedAnswer::error());
    }
    // The lookup uses the word alone, so a fixed answer applies to whichever method receives that
    // word. It also returns before the code below, so a mode or boost word answered here changes
    // no state.
    if (const auto fixed = _profile->answers.find(argument); fixed != _profile->answers.end()) {
        return result(fixed->second);
    }
    // The word is packed from the low byte up: operation, first operand, second operand. For
    // example 0x00463102 is operation 2 on fan 0x31 = 49 with the value 0x46 = 70. The top byte is
    // not read.
    const int operation = static_cast<int>(argument & 0xFF);
    const int operand1 = static_cast<int>(argument >> 8 & 0xFF);
    const int operand2 = static_cast<int>(argument >> 16 & 0xFF);
    const SimulatedFan* fan = _profile->fan(operand1);
    // The model covers only its two fans; another fan takes its speed from its own timeline even
    // when the model is on.
    const bool modelled = _profile->thermalModel &&
                          (operand1 == ThermalModel::CPU_FAN || operand1 == ThermalModel::GPU_FAN);

    if (method == THERMAL_INFORMATION) {
        if (operation == 4) {
            // An entry holding nullopt still counts as found and answers "none". That differs from
            // having no entry, which falls through to the model or the profile.
            if (const auto fixed = _fixedTemperatures.find(operand1);
                fixed != _fixedTemperatures.end()) {
                return result(SimulatedAnswer::of(fixed->second));
            }
            if (_profile->thermalModel &&
                (operand1 == ThermalModel::CPU_SENSOR || operand1 == ThermalModel::GPU_SENSOR)) {
                // The model has to catch up to t under the current mode and boosts before its
                // temperature is read.
                _model->advance(t, _modeCode, _boosts);
                return result(SimulatedAnswer::integer(_model->temperature(operand1)));
            }
            const auto temperature = _profile->temperatures.find(operand1);
            return result(temperature == _profile->temperatures.end()
                              ? SimulatedAnswer::none()
                              : SimulatedAnswer::of(temperature->second.at(t)));
        }
        // An id that matches no fan in the profile skips this block and gets "none".
        if ((operation == 5 || operation == 6) && fan) {
            std::optional<std::int64_t> rpm;
            if (const auto fixed = _fixedRpms.find(operand1); fixed != _fixedRpms.end()) {
                rpm = fixed->second;
            } else if (modelled) {
                rpm = _model->rpm(operand1, t, _modeCode, _boosts);
            } else {
                rpm = fan->rpm.at(t);
            }
            if (operation == 5) {
                return result(SimulatedAnswer::of(rpm));
            }
            // A percent timeline wins over the speed, even over one fixed by setFanRPM(). At a
            // time when it holds null the answer is "none", with no fallback to the speed.
            if (fan->percent) {
                return result(SimulatedAnswer::of(fan->percent->at(t)));
            }
            if (!rpm) {
                return result(SimulatedAnswer::none());
            }
            return result(SimulatedAnswer::integer(
                std::llround(static_cast<double>(*rpm) * 100 / PERCENT_FULL_RPM)));
        }
        return result(SimulatedAnswer::none());
    }

    if (method == GET_FAN_SENSORS) {
        if (operation == 1) {
            if (!fan) {
                return result(SimulatedAnswer::integer(0));
            }
            // A count timeline may disagree with the sensor list, so a profile can describe
            // firmware that reports the wrong number. Without one, the length of the list is the
            // count.
            return result(fan->count ? SimulatedAnswer::of(fan->count->at(t))
                                     : SimulatedAnswer::integer(
                                           static_cast<std::int64_t>(fan->sensors.size())));
        }
        // The index counts from 0, and the bound check keeps it inside the list. A null entry in
        // the list answers "none".
        if (operation == 2 && fan && static_cast<std::size_t>(operand2) < fan->sensors.size()) {
            return result(SimulatedAnswer::of(fan->sensors[static_cast<std::size_t>(operand2)]));
        }
        return result(SimulatedAnswer::none());
    }

    if (method == THERMAL_CONTROL) {
        if (operation == 1) {
            // Here 0 means accepted and 1 means refused. A refused mode leaves _modeCode as it
            // was.
            if (!KNOWN_MODES.contains(operand1) || _profile->refuseModes.contains(operand1)) {
                return result(SimulatedAnswer::integer(1));
            }
            _modeCode = operand1;
            return result(SimulatedAnswer::integer(0));
        }
        if (operation == 2) {
            if (!fan || _profile->refuseBoost) {
                return result(SimulatedAnswer::integer(1));
            }
            // The time up to t ran under the old boost, so the model is advanced before the new
            // one is stored. In the other order the new boost would count for the past too.
            _model->advance(t, _modeCode, _boosts);
            _boosts[operand1] = operand2;
            return result(SimulatedAnswer::integer(0));
        }
    }
    return result(SimulatedAnswer::none());
}

std::vector<OutParameter> SimulatedFirmware::invoke(const std::string& name,
                                                    std::uint32_t argument) {
    std::lock_guard lock(_mutex);
    // Read once, so that the model and the timelines see the same instant within one call.
    const double t = now();
    if (_profile->thermalModel && name == THERMAL_CONTROL && (argument & 0xFF) == 1) {
        // The temperatures so far were reached under the previous mode.
        _model->advance(t, _modeCode, _boosts);
    }
    const Answer reply = answer(name, argument, t);
    const std::string text = logText(reply);
    // Recording and logging come before the switch below, which may throw, so failed calls appear
    // in both as "error".
    if (_recordingCalls) {
        _calls.push_back({name, argument, text});
    }
    if (_log.is_open()) {
        // std::endl flushes each line, so the log can be followed while the program runs.
        _log << name << ' ' << hexWord(argument) << " -> " << text << std::endl;
    }
    switch (reply.kind) {
    case SimulatedAnswer::Kind::Integer:
    case SimulatedAnswer::Kind::None:
        // "None" is not an empty result: the caller receives its number. A profile value of -1 or
        // 4294967295 is passed on as it stands.
        return {reply.value};
    case SimulatedAnswer::Kind::Text:
        // A string where a caller expects a number, for trying out how it handles the wrong type.
        return {std::string("not a number")};
    case SimulatedAnswer::Kind::Error:
        break;
    }
    throw PlatformError("Simulated firmware: the call " + name + "(" + hexWord(argument) +
                        ") failed");
}

// Neither setFailing() nor the method list affects these names. An unknown class gives an empty
// list, not an exception.
std::vector<InstanceProperties> SimulatedFirmware::instances(const std::string& className) {
    std::lock_guard lock(_mutex);
    if (className == "Win32_Processor") {
        return _profile->processors;
    }
    if (className == "Win32_VideoController") {
        return _profile->videoControllers;
    }
    return {};
}

void SimulatedFirmware::setClock(std::function<double()> secondsSinceStart) {
    std::lock_guard lock(_mutex);
    _clock = std::move(secondsSinceStart);
}

void SimulatedFirmware::setTemperature(int sensorId, std::optional<int> celsius) {
    std::lock_guard lock(_mutex);
    // The override stays for the life of the object: passing nullopt silences the sensor, it does
    // not return it to the model or the profile.
    _fixedTemperatures[sensorId] = celsius;
}

void SimulatedFirmware::setFanRPM(int fanId, std::optional<int> rpm) {
    std::lock_guard lock(_mutex);
    _fixedRpms[fanId] = rpm;
}

void SimulatedFirmware::setFailing(bool failing) {
    std::lock_guard lock(_mutex);
    _failing = failing;
}

std::vector<SimulatedFirmware::Call> SimulatedFirmware::calls() const {
    std::lock_guard lock(_mutex);
    // Returns a copy, so the caller can read it without the lock while other calls go on.
    return _calls;
}

void SimulatedFirmware::clearCalls() {
    std::lock_guard lock(_mutex);
    _calls.clear();
}

void SimulatedFirmware::setRecordingCalls(bool recording) {
    std::lock_guard lock(_mutex);
    _recordingCalls = recording;
}

void SimulatedFirmware::setLogPath(const std::string& path) {
    std::lock_guard lock(_mutex);
    // The old log is closed first. If the new path cannot be opened, the exception leaves logging
    // off and not on the old file.
    _log.close();
    if (path.empty()) {
        return;
    }
    _log.open(path, std::ios::app | std::ios::binary);
    if (!_log) {
        throw PlatformError("Cannot open the simulated firmware log " + path + " for appending");
    }
}

int SimulatedFirmware::modeCode() const {
    std::lock_guard lock(_mutex);
    return _modeCode;
}

int SimulatedFirmware::fanBoost(int fanId) const {
    std::lock_guard lock(_mutex);
    const auto boost = _boosts.find(fanId);
    // A fan without an accepted boost reads 0, the same as one whose boost was set to 0.
    return boost == _boosts.end() ? 0 : boost->second;
}

std::unique_ptr<DOVOThermal> makeSimulatedThermal(std::shared_ptr<SimulatedFirmware> sim) {
    // The lambda hands out the caller's own firmware, so changes the caller makes through its
    // pointer show up in the facade's next calls.
    return std::make_unique<DOVOThermal>(simulatedEnvironment([sim] { return sim; }));
}

std::unique_ptr<FirmwareEnvironment>
simulatedEnvironment(std::function<std::shared_ptr<SimulatedFirmware>()> makeFirmware) {
    return std::make_unique<SimulatedEnvironment>(std::move(makeFirmware));
}
