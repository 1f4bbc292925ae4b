// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

// One out-parameter of a method: no value, integer, floating, text or boolean.
using OutParameter = std::variant<std::monostate, std::int64_t, double, std::string, bool>;

// What the fail-safe cannot watch on a machine: the units ("the GPU") and the channels concerned.
struct WatchGap {
    std::string units;
    std::string channels;
};

// A temperature that no label places with the CPU or the GPU ("temp3"), read now; the fail-safe
// holds it against the lower of its two thresholds.
struct UnplacedTemperature {
    std::string name;
    std::optional<std::int64_t> celsius;
};

// Something the user should hear of while the program runs (a device gone or back): a notice's
// summary and body. Or a change that another program made to the mode or the boosts, which the
// window tells (not yet printed) and answers by its own policy: what the firmware holds now
// ("profile low-power, fan1_boost 200").
struct FirmwareNews {
    std::string summary;
    std::string body;
    // Another device is read from now on: its fans and sensors are to be found anew.
    bool layoutChanged = false;
    std::optional<std::string> changedFromOutside = {};
    // The fan device went, or came back: for a record of what the machine did.
    enum class Device { Same, Gone, Back } device = Device::Same;
    // Of such a change, the fans (by fan id) whose boost another program wrote, and whether it
    // also changed anything else (the profile, a boost of no fan position).
    std::vector<int> boostChangedFanIds = {};
    bool changedMoreThanBoosts = false;
};

// A write that needs nothing but an open file descriptor, so that a signal handler can make it
// with write(2) alone.
struct PreparedWrite {
    int fd;
    std::string text;
};

// The firmware object the protocol talks to.
class FirmwareInstance {
public:
    virtual ~FirmwareInstance() = default;
    // Whether the instance offers a method of that name that can be invoked; no side effect.
    virtual bool hasInvocableMethod(const std::string& name) const = 0;
    // The method's out-parameters in order. Throws PlatformError when the invocation fails.
    virtual std::vector<OutParameter> invoke(const std::string& name, std::uint32_t argument) = 0;
    // A gap the discovery left in what the window's two units read; none where the firmware
    // itself pairs every fan with its sensors.
    virtual std::optional<WatchGap> watchGap() const { return std::nullopt; }
    // The sensors, in "temp1, temp3" form, that a panel shows by a guess (no label says whose
    // they are); none where the labels place every panel's sensor.
    virtual std::optional<std::string> pairingGuess() const { return std::nullopt; }
    // Every temperature that no label places, read now; none where the firmware places them all.
    virtual std::vector<UnplacedTemperature> unplacedTemperatures() { return {}; }
    // Why no fan can be boosted, on a firmware where none can; none where one can.
    virtual std::optional<std::string> boostShortfall() const { return std::nullopt; }
    // The news since the last call, oldest first; already printed, but for the changes from
    // outside. Called once a tick, after its readings.
    virtual std::vector<FirmwareNews> takeNews() { return {}; }
    // The writes that leave the machine in Balanced with no fan boost, their files opened now,
    // for an ending that can run nothing else (a crash). The caller owns the descriptors. None
    // where the firmware is reached through calls rather than files.
    virtual std::vector<PreparedWrite> prepareBalancedWrites() { return {}; }
};
