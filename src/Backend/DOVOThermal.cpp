// SPDX-License-Identifier: GPL-3.0-or-later
#include "DOVOThermal.h"

#include "Diagnostics.h"
#include "FirmwareEnvironment.h"
#include "PlatformError.h"

#include <algorithm>
#include <cstdint>
#include <exception>

namespace {

const std::string PROCESSOR_CLASS = "Win32_Processor";
const std::string VIDEO_CONTROLLER_CLASS = "Win32_VideoController";

std::optional<std::string> nameOf(const InstanceProperties& instance) {
    const auto name = instance.find("Name");
    if (name == instance.end()) {
        return std::nullopt;
    }
    // A Name held as another type counts as no name, the same as a missing property.
    if (const auto* text = std::get_if<std::string>(&name->second)) {
        return *text;
    }
    return std::nullopt;
}

// The adapter memory as the unsigned 32-bit value the platform reports; 0 when not an integer.
std::uint32_t adapterRamOf(const InstanceProperties& instance) {
    const auto ram = instance.find("AdapterRAM");
    if (ram == instance.end()) {
        return 0;
    }
    if (const auto* value = std::get_if<std::int64_t>(&ram->second)) {
        // Masking to the low 32 bits undoes sign extension, so large adapters don't compare as
        // negative: a stored -1048576 (0xFFF00000 in its low half) becomes 4293918720.
        return static_cast<std::uint32_t>(static_cast<std::uint64_t>(*value) & 0xFFFFFFFFu);
    }
    return 0;
}

// The text to print for an error, with a fallback so that an exception with an empty message still
// leaves a readable line.
std::string describe(const std::exception& error) {
    const std::string text = error.what();
    return text.empty() ? "Unknown error" : text;
}

} // namespace

NoDOVOWMIClass::NoDOVOWMIClass(std::string detail)
    : std::runtime_error("DOVO WMI class not found in the system"), detail(std::move(detail)) {}

CannotInstDOVOWMI::CannotInstDOVOWMI()
    : std::runtime_error("Couldn't instantiate DOVO WMI class") {}

DOVOThermal::DOVOThermal() : DOVOThermal(selectedEnvironment()) {}

DOVOThermal::DOVOThermal(std::unique_ptr<FirmwareEnvironment> environment) {
    // The environment is only lent to construct and is destroyed when construction is over; the
    // two null arguments make construct obtain both the wrapper and the hardware-name source from
    // it.
    construct(environment.get(), nullptr, nullptr);
}

DOVOThermal::DOVOThermal(std::unique_ptr<DOVOWmiWrapper> dovo,
                         std::unique_ptr<HardwareInfoSource> wmi) {
    std::unique_ptr<FirmwareEnvironment> environment;
    // One missing part is enough to need an environment. With both given it stays null, which
    // construct tolerates because it touches the environment only for the part that is absent.
    if (!dovo || !wmi) {
        environment = selectedEnvironment();
    }
    construct(environment.get(), std::move(dovo), std::move(wmi));
}

DOVOThermal::~DOVOThermal() = default;

void DOVOThermal::construct(FirmwareEnvironment* environment, std::unique_ptr<DOVOWmiWrapper> dovo,
                            std::unique_ptr<HardwareInfoSource> wmi) {
    if (!dovo) {
        std::unique_ptr<FirmwareClass> firmwareClass;
        // The two stages fail differently: no firmware class gives NoDOVOWMIClass, while a class
        // without a usable instance gives CannotInstDOVOWMI. The platform's own text is printed
        // first, since neither exception's message carries it.
        try {
            firmwareClass = environment->firmwareClass();
        } catch (const std::exception& error) {
            printDiagnostic(describe(error));
            const auto* explained = dynamic_cast<const ExplainedPlatformError*>(&error);
            throw NoDOVOWMIClass(explained ? explained->detail : std::string());
        }
        try {
            const auto instances = firmwareClass->instances();
            if (instances.empty() || !instances.front()) {
                // Caught by the handler just below, so an empty list or a null first entry ends as
                // CannotInstDOVOWMI too.
                throw PlatformError("No instance of DOVOWmiMethodFunction found");
            }
            dovo = std::make_unique<DOVOWmiWrapper>(instances.front());
            // Kept alongside the wrapper for what is asked of the instance directly. When a
            // wrapper was passed in, this stays null and the gap, guess and shortfall stay empty.
            _instance = instances.front();
            _watchGap = _instance->watchGap();
            _pairingGuess = _instance->pairingGuess();
            _customShortfall = _instance->boostShortfall();
        } catch (const std::exception& error) {
            printDiagnostic(describe(error));
            throw CannotInstDOVOWMI();
        }
    }
    _dovo = std::move(dovo);
    // Needs _dovo in place, and the gap and guess already read, because it queries the first and
    // prints the other two.
    discover();
    _wmi = wmi ? std::move(wmi) : environment->defaultNamespace();
}

// Rebuilds the fan and sensor lists from the firmware's pairing. It runs again after a layout
// change, hence the clearing. Pairs {1: 10, 11} and {2: 12} give fan ids 1, 2 and sensor ids 10,
// 11, 12, so a position in _fanIds matches the pairing, but one in _sensorIds is not a fan
// position.
void DOVOThermal::discover() {
    _fanIdsAndRelatedSensorsIds = _dovo->GetFanIdsAndRelatedSensorsIds();
    _fanIds.clear();
    _sensorIds.clear();
    for (const auto& [fanId, sensorIds] : _fanIdsAndRelatedSensorsIds) {
        _fanIds.push_back(fanId);
        _sensorIds.insert(_sensorIds.end(), sensorIds.begin(), sensorIds.end());
    }

    if (_watchGap) {
        printDiagnostic("Fan pairing incomplete: the fail-safe cannot watch " + _watchGap->units +
                        " (" + _watchGap->channels + ")");
    }
    if (_pairingGuess) {
        printDiagnostic("Fan pairing guessed: no label places " + *_pairingGuess +
                        " with the CPU or the GPU; the fail-safe holds every unlabelled sensor "
                        "against the lower threshold");
    }
}

std::vector<UnplacedTemperature> DOVOThermal::getUnplacedTemps() {
    return _instance ? _instance->unplacedTemperatures() : std::vector<UnplacedTemperature>{};
}

std::vector<FirmwareNews> DOVOThermal::takeNews() {
    auto news = _instance ? _instance->takeNews() : std::vector<FirmwareNews>{};
    // A match means the list was not empty, so _instance is not null inside this branch. The gap
    // and guess are read again before discover, which prints them; references earlier obtained
    // from the list getters then show the new contents.
    if (std::any_of(news.begin(), news.end(),
                    [](const FirmwareNews& each) { return each.layoutChanged; })) {
        _watchGap = _instance->watchGap();
        _pairingGuess = _instance->pairingGuess();
        discover();
    }
    return news;
}

std::vector<PreparedWrite> DOVOThermal::prepareBalancedWrites() {
    return _instance ? _instance->prepareBalancedWrites() : std::vector<PreparedWrite>{};
}

std::optional<int> DOVOThermal::getFanRelatedTemp(std::size_t fanIdx) {
    if (fanIdx >= _fanIdsAndRelatedSensorsIds.size()) {
        return std::nullopt;
    }
    const std::vector<int>& sensorIds = _fanIdsAndRelatedSensorsIds[fanIdx].second;
    if (sensorIds.empty()) {
        return std::nullopt;
    }
    // The first paired sensor stands for the fan; the others are reached through getAllTemp.
    return _dovo->GetSensorTemperature(sensorIds.front());
}

std::optional<int> DOVOThermal::getFanRPM(std::size_t fanIdx) {
    if (fanIdx >= _fanIds.size()) {
        return std::nullopt;
    }
    return _dovo->GetFanRPM(_fanIds[fanIdx]);
}

bool DOVOThermal::setFanSpeed(std::size_t fanIdx, int speed) {
    if (fanIdx >= _fanIds.size()) {
        return false;
    }
    // Callers pass a position, the wrapper takes the firmware's id, and the two need not be equal.
    return _dovo->SetAddonSpeedPercent(_fanIds[fanIdx], speed);
}

bool DOVOThermal::setMode(ModeType mode) {
    return _dovo->ApplyThermalMode(mode);
}

std::vector<std::optional<int>> DOVOThermal::getAllTemp() {
    std::vector<std::optional<int>> temps;
    temps.reserve(_sensorIds.size());
    for (const int sensorId : _sensorIds) {
        // A reading that fails keeps its place as an empty value, so the result stays aligned with
        // sensorIds().
        temps.push_back(_dovo->GetSensorTemperature(sensorId));
    }
    return temps;
}

std::vector<std::optional<int>> DOVOThermal::getAllFanRPM() {
    std::vector<std::optional<int>> rpms;
    rpms.reserve(_fanIds.size());
    for (const int fanId : _fanIds) {
        // Aligned with fanIds() in the same way, empty values included.
        rpms.push_back(_dovo->GetFanRPM(fanId));
    }
    return rpms;
}

bool DOVOThermal::setAllFanSpeed(int speed) {
    bool allSet = true;
    for (const int fanId : _fanIds) {
        // The call stands left of && so that a failure on one fan does not short-circuit the
        // writes to the rest. With no fans the result is true.
        allSet = _dovo->SetAddonSpeedPercent(fanId, speed) && allSet;
    }
    return allSet;
}

std::optional<std::string> DOVOThermal::getHardwareName(std::size_t fanIdx) {
    // The position is compared with the fixed CPU and GPU constants, not with the discovered fans,
    // so a name can be found even when no fan was.
    if (fanIdx == CPUFanIdx) {
        const auto processors = _wmi->instances(PROCESSOR_CLASS);
        if (processors.empty()) {
            return std::nullopt;
        }
        return nameOf(processors.front());
    }
    if (fanIdx == GPUFanIdx) {
        const auto controllers = _wmi->instances(VIDEO_CONTROLLER_CLASS);
        const InstanceProperties* chosen = nullptr;
        std::uint32_t chosenRam = 0;
        for (const auto& controller : controllers) {
            const std::uint32_t ram = adapterRamOf(controller);
            // The first controller is taken even at 0 bytes, and only a strictly larger one
            // replaces it: sizes 0, 8, 8 choose the second. The pointer refers into controllers,
            // so that list must outlive its use.
            if (!chosen || ram > chosenRam) {
                chosen = &controller;
                chosenRam = ram;
            }
        }
        if (!chosen) {
            return std::nullopt;
        }
        return nameOf(*chosen);
    }
    return std::nullopt;
}
