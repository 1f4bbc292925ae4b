// SPDX-License-Identifier: GPL-3.0-or-later
#include "FirmwareEnvironment.h"
#include "PlatformError.h"
#include "sim/SimulatedFirmware.h"

#include <cstdlib>

namespace {

// ORVANE_FIRMWARE holds a value this program does not know: the lookup fails with that text.
class UnknownEnvironment : public FirmwareEnvironment {
public:
    explicit UnknownEnvironment(std::string value) : _value(std::move(value)) {}
    // The bad value surfaces here, at the lookup, and not while the environment is being selected,
    // so selectedEnvironment() can return normally and the caller meets a PlatformError like any
    // other lookup failure.
    std::unique_ptr<FirmwareClass> firmwareClass() override {
        throw PlatformError("ORVANE_FIRMWARE=" + _value +
                            " is not a firmware choice: use sim or sim:PATH, or leave it unset");
    }
    // Only the firmware choice is wrong, so hardware names still come from the platform. The
    // source returned outlives the temporary environment that made it.
    std::unique_ptr<HardwareInfoSource> defaultNamespace() override {
        return platformEnvironment()->defaultNamespace();
    }

private:
    std::string _value;
};

std::string environmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

} // namespace

std::unique_ptr<FirmwareEnvironment> selectedEnvironment() {
    const std::string choice = environmentValue("ORVANE_FIRMWARE");
    if (choice.empty()) {
        return platformEnvironment();
    }
    const std::string logPath = environmentValue("ORVANE_FIRMWARE_LOG");
    // The log path is captured by value because the factories below carry this lambda with them
    // and may run after this function has returned.
    const auto forTheProgram = [logPath](std::shared_ptr<SimulatedFirmware> sim) {
        sim->setRecordingCalls(false);
        if (!logPath.empty()) {
            sim->setLogPath(logPath);
        }
        return sim;
    };
    if (choice == "sim") {
        return simulatedEnvironment(
            [forTheProgram] { return forTheProgram(SimulatedFirmware::builtIn()); });
    }
    // A bare "sim:" has length 4 and falls through to the unknown choice; "sim:a.json" yields the
    // path "a.json".
    if (choice.starts_with("sim:") && choice.size() > 4) {
        const std::string path = choice.substr(4);
        return simulatedEnvironment([forTheProgram, path] {
            return forTheProgram(SimulatedFirmware::fromProfileFile(path));
        });
    }
    return std::make_unique<UnknownEnvironment>(choice);
}
