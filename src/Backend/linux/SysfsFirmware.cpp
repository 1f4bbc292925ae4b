// SPDX-License-Identifier: GPL-3.0-or-later
#include "SysfsFirmware.h"

#include "Diagnostics.h"
#include "PlatformError.h"
#include "SysfsAttributes.h"
#include "WriteFailure.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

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

// The profiles below performance that cool the hardest, the first first.
const std::vector<std::string> COOLER_PROFILES = {"balanced-performance"};

bool contains(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

std::string joined(const std::vector<std::string>& names, const std::string& separator) {
    std::string text;
    for (const std::string& name : names) {
        text += (text.empty() ? "" : separator) + name;
    }
    return text;
}

// A mode that the platform profile cannot take: which choice is missing, and what is offered.
struct UnofferedProfile : PlatformError {
    using PlatformError::PlatformError;
};

} // namespace

SysfsFirmware::SysfsFirmware(HwmonLaptop laptop, std::shared_ptr<PlatformProfile> profile,
                             Finders findAgain)
    : _laptop(std::move(laptop)), _profile(std::move(profile)), _findAgain(std::move(findAgain)) {}

std::vector<FirmwareNews> SysfsFirmware::takeNews() {
    takeTheLaptopsDevice();
    noticeOutsideChanges();
    return std::exchange(_news, {});
}

// A device found by its files stands in until the laptop's own comes, announced by udev once its
// rules have given the rights: then it is taken, with the mode and boosts in force.
void SysfsFirmware::takeTheLaptopsDevice() {
    if (_laptop.ofTheLaptopsDriver) {
        // Found again after the stand-in went away.
        _findAgain.arrivals.reset();
    }
    if (!_findAgain.arrivals || !_findAgain.arrivals->arrived(std::chrono::milliseconds(0))) {
        return;
    }
    auto found = _findAgain.laptop ? _findAgain.laptop() : std::nullopt;
    if (!found || !found->ofTheLaptopsDriver) {
        return;
    }
    _findAgain.arrivals.reset();
    _laptop = std::move(*found);
    _laptopGone = false;
    _sightedDirectory.clear();
    _kept.clear();
    _unreadable.clear();
    // The stand-in's boosts are no measure of what the new device holds.
    _writtenBoosts.clear();
    tell("Fan device found", _laptop.directory + " (the laptop's own, read from now on)",
         _laptop.directory + ": the laptop's own fan device, read from now on");
    _news.back().layoutChanged = true;
    reapply();
}

// The profile and the boosts against what this program wrote last: a difference is another
// program's, told once and taken as what the firmware holds from then on.
void SysfsFirmware::noticeOutsideChanges() {
    if (!_mode || _laptopGone || _profileGone) {
        return;
    }
    std::vector<std::string> changed;
    std::vector<int> fanIds;
    bool more = false;
    if (_profile && _writtenProfile) {
        try {
            if (std::string held = _profile->held(); held != *_writtenProfile) {
                changed.push_back("profile " + held);
                _writtenProfile = std::move(held);
                more = true;
            }
        } catch (const PlatformError&) {
            // Unreadable now: the next write finds out whether it is gone.
        }
    }
    for (auto& [channel, written] : _writtenBoosts) {
        const auto boost = readEachTick(attribute("fan", channel, "boost"));
        if (boost && *boost != written) {
            changed.push_back("fan" + std::to_string(channel) + "_boost " + std::to_string(*boost));
            written = *boost;
            const auto id = fanIdOfBoost(channel);
            if (!id) {
                more = true;
            } else if (std::find(fanIds.begin(), fanIds.end(), *id) == fanIds.end()) {
                fanIds.push_back(*id);
            }
        }
    }
    if (!changed.empty()) {
        _news.push_back({.summary = {},
                         .body = {},
                         .changedFromOutside = joined(changed, ", "),
                         .boostChangedFanIds = std::move(fanIds),
                         .changedMoreThanBoosts = more});
    }
}

void SysfsFirmware::tell(const std::string& summary, const std::string& line,
                         const std::string& body) {
    printDiagnostic(summary + ": " + line);
    _news.push_back({summary, body});
}

bool SysfsFirmware::hasInvocableMethod(const std::string& name) const {
    return name == THERMAL_INFORMATION || name == GET_FAN_SENSORS || name == THERMAL_CONTROL;
}

std::optional<WatchGap> SysfsFirmware::watchGap() const {
    return _laptop.watchGap;
}

std::optional<std::string> SysfsFirmware::pairingGuess() const {
    return _laptop.pairingGuess;
}

std::vector<UnplacedTemperature> SysfsFirmware::unplacedTemperatures() {
    std::vector<UnplacedTemperature> found;
    for (const int channel : _laptop.unplacedTemperatures) {
        found.push_back(
            {"temp" + std::to_string(channel), _laptopGone ? std::nullopt : celsiusOf(channel)});
    }
    return found;
}

std::optional<std::string> SysfsFirmware::boostShortfall() const {
    if (!_laptop.allBoosts.empty()) {
        return std::nullopt;
    }
    // Kernels before the driver's fan boost control publish the fans without it.
    return "no fan of " + _laptop.directory + " can be boosted (it has no fanN_boost file)";
}

std::vector<OutParameter> SysfsFirmware::invoke(const std::string& name, std::uint32_t argument) {
    const int operation = static_cast<int>(argument & 0xFF);
    const int operand1 = static_cast<int>(argument >> 8 & 0xFF);
    const int operand2 = static_cast<int>(argument >> 16 & 0xFF);
    std::optional<std::int64_t> answer;
    if (name == THERMAL_INFORMATION) {
        // A device once gone is read again only once it counts as back, under whatever number.
        answer = _laptopGone ? std::nullopt : information(operation, operand1);
        if (!answer && laptopPresence() == Presence::Back) {
            answer = information(operation, operand1);
        }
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

std::optional<int> SysfsFirmware::fanIdOfBoost(int channel) const {
    for (std::size_t position = 0; position < _laptop.fans.size(); ++position) {
        const std::vector<int>& boosts = _laptop.fans[position].boosts;
        if (std::find(boosts.begin(), boosts.end(), channel) != boosts.end()) {
            return FAN_ID_FIRST + static_cast<int>(position);
        }
    }
    return std::nullopt;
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
    const auto rpm = readEachTick(attribute("fan", *theFan->channel, "input"));
    if (operation == OP_RPM || !rpm) {
        return rpm;
    }
    const auto maximum = readIntegerAttribute(attribute("fan", *theFan->channel, "max"));
    if (!maximum || *maximum <= 0) {
        return std::nullopt;
    }
    return std::llround(static_cast<double>(*rpm) * 100 / static_cast<double>(*maximum));
}

std::optional<long long> SysfsFirmware::readEachTick(const std::string& path) {
    return _kept.try_emplace(path, path).first->second.readInteger();
}

std::optional<std::int64_t> SysfsFirmware::temperature(const HwmonLaptop::Fan* position) {
    if (!position) {
        return std::nullopt;
    }
    // A fan that follows several sensors answers to the hottest; one that cannot be read is no
    // reading, so that a silent sensor is never outvoted by a cool one.
    std::optional<std::int64_t> hottest;
    for (const int channel : position->temperatureChannels) {
        const auto celsius = celsiusOf(channel);
        if (!celsius) {
            return std::nullopt;
        }
        hottest = std::max(hottest.value_or(*celsius), *celsius);
    }
    return hottest;
}

// Whole degrees, rounded, of tempN_input. A sensor of a device that is there and cannot be read
// (an error, an empty read) is named once, and again once it reads again; a device gone is told
// as such.
std::optional<std::int64_t> SysfsFirmware::celsiusOf(int channel) {
    const std::string path = attribute("temp", channel, "input");
    const auto millidegrees = readEachTick(path);
    if (!millidegrees) {
        if (!_laptopGone && pathExists(_laptop.directory) && _unreadable.insert(path).second) {
            tell("Sensor unreadable", path + " (no reading, counted as high)",
                 path + ": no reading; the fail-safe counts it as high");
        }
        return std::nullopt;
    }
    if (_unreadable.erase(path) != 0) {
        tell("Sensor read again", path, path + ": read again");
    }
    return std::llround(static_cast<double>(*millidegrees) / 1000);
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
    _boosts[operand1] = operand2;
    // Every fan of the panel's unit takes its boost.
    return writeBoosts(theFan->boosts, operand2);
}

SysfsFirmware::Presence SysfsFirmware::laptopPresence() {
    if (_reapplying || (!_laptopGone && pathExists(_laptop.directory))) {
        // A file missing from a device that is there is no reading, as the firmware's silence.
        return Presence::There;
    }
    auto found = _findAgain.laptop ? _findAgain.laptop() : std::nullopt;
    if (!found) {
        _sightedDirectory.clear();
    }
    if (!found || !settled(*found)) {
        if (!_laptopGone) {
            _laptopGone = true;
            tell("Fan device gone", _laptop.directory + " (no readings until it is back)",
                 _laptop.directory +
                     ": the temperatures cannot be read until it is back, and the fail-safe "
                     "counts them as high");
            _news.back().device = FirmwareNews::Device::Gone;
        }
        return Presence::Gone;
    }
    _sightedDirectory.clear();
    _laptop = std::move(*found);
    _laptopGone = false;
    _kept.clear();
    _unreadable.clear();
    tell("Fan device back", _laptop.directory,
         _laptop.directory + ": readings, mode and boosts as before");
    _news.back().device = FirmwareNews::Device::Back;
    reapply();
    return Presence::Back;
}

// The kernel lists a device before all its attributes are there, and udev gives the group its
// rights only after that: a device found again counts as back once it has been there a second.
bool SysfsFirmware::settled(const HwmonLaptop& found) {
    constexpr auto SETTLE_TIME = std::chrono::seconds(1);
    const auto now = std::chrono::steady_clock::now();
    if (found.directory != _sightedDirectory) {
        _sightedDirectory = found.directory;
        _sightedAt = now;
        return false;
    }
    return now - _sightedAt >= SETTLE_TIME;
}

bool SysfsFirmware::profileThere() {
    auto found = _findAgain.profile ? _findAgain.profile() : nullptr;
    if (!found) {
        if (!_profileGone) {
            _profileGone = true;
            tell("Platform profile gone",
                 "the modes go through the fan boosts alone until it is back",
                 "The modes go through the fan boosts alone until it is back");
        }
        _profile = nullptr;
        return false;
    }
    if (_profileGone) {
        _profileGone = false;
        tell("Platform profile back", "the modes go through it again",
             "The modes go through it again");
    }
    _profile = std::move(found);
    return true;
}

// The driver of a device that came back starts from its own defaults.
void SysfsFirmware::reapply() {
    _reapplying = true;
    try {
        if (_mode) {
            applyMode(*_mode);
        }
        if (_mode == MODE_CUSTOM) {
            for (const auto& [fanId, boost] : _boosts) {
                if (const HwmonLaptop::Fan* position = fan(fanId)) {
                    writeBoosts(position->boosts, boost);
                }
            }
        }
    } catch (const std::exception& error) {
        printDiagnostic(std::string("Fan device back, but not set as before: ") + error.what());
    }
    _reapplying = false;
}

std::vector<PreparedWrite> SysfsFirmware::prepareBalancedWrites() {
    std::vector<PreparedWrite> writes;
    const auto prepare = [&](const std::string& path, std::string text) {
        const int fd = openAttributeForWriting(path);
        if (fd < 0) {
            printDiagnostic("A crash cannot leave " + path +
                            " as in Balanced: " + std::strerror(errno));
            return;
        }
        writes.push_back({fd, std::move(text)});
    };
    try {
        if (_profile && !_profile->kernelFile().empty() && offers("balanced")) {
            prepare(_profile->kernelFile(), "balanced");
        }
    } catch (const std::exception& error) {
        printDiagnostic(std::string("A crash cannot leave the platform profile in Balanced: ") +
                        error.what());
    }
    for (const int channel : _laptop.allBoosts) {
        prepare(attribute("fan", channel, "boost"), std::to_string(BOOST_NONE));
    }
    return writes;
}

bool SysfsFirmware::applyMode(int code) {
    if (code != MODE_CUSTOM && code != MODE_BALANCED && code != MODE_G) {
        // Among them the firmware's own Balanced variant, which this machine does not have.
        return false;
    }
    _mode = code;
    if (_profileGone) {
        profileThere();
    }
    if (!_profile) {
        // The boosts are all there is to switch: none leaves the fans to the firmware, full
        // boost cools hardest, and Custom's own boosts follow from the window.
        if (code != MODE_CUSTOM) {
            writeBoosts(_laptop.allBoosts, code == MODE_G ? BOOST_FULL : BOOST_NONE);
        }
        return true;
    }
    try {
        return applyProfile(code);
    } catch (const RemediablePlatformError&) {
        // Refused for lack of a right: the profile is there.
        throw;
    } catch (const UnofferedProfile&) {
        throw;
    } catch (const PlatformError&) {
        if (_reapplying || !_findAgain.profile) {
            throw;
        }
        if (profileThere()) {
            // Refused again by a profile that is there: that is the mode's failure.
            return applyProfile(code);
        }
        // Gone: the mode as far as the boosts can make it.
        return applyMode(code);
    }
}

bool SysfsFirmware::applyProfile(int code) {
    if (code == MODE_CUSTOM) {
        // Without a custom profile the boosts act in the profile in force.
        if (offers("custom")) {
            selectProfile("custom");
        }
        return true;
    }
    if (code == MODE_G) {
        applyMostCooling();
        return true;
    }
    selectProfile(balancedProfile());
    clearBoosts();
    return true;
}

// Boosts belong to Custom: none stays behind in the other modes. Boosts the user may not write
// leave these modes to the profile alone.
void SysfsFirmware::clearBoosts() {
    try {
        writeBoosts(_laptop.allBoosts, BOOST_NONE);
    } catch (const RemediablePlatformError& refused) {
        if (!_boostsRefusedTold) {
            _boostsRefusedTold = true;
            tell("Fan boosts not writable",
                 "Balanced and G mode go through the platform profile alone; Custom cannot "
                 "boost the fans",
                 refused.what());
        }
    }
}

// Balanced, or where the firmware does not offer it the nearest profile it does, told once: the
// step above (more cooling) before the step below.
std::string SysfsFirmware::balancedProfile() {
    const auto choices = _profile->choices();
    for (const char* name : {"balanced", "balanced-performance", "quiet"}) {
        if (!contains(choices, name)) {
            continue;
        }
        if (name != std::string("balanced") && !_balancedStandInTold) {
            _balancedStandInTold = true;
            tell("No balanced profile",
                 std::string("the platform profile offers no balanced (its choices: ") +
                     joined(choices, " ") + "): Balanced uses " + name,
                 std::string("Balanced uses the profile ") + name +
                     ", the nearest the firmware offers");
        }
        return name;
    }
    const std::string reason = "The platform profile offers no balanced, nor a profile near it "
                               "(its choices: " +
                               joined(choices, " ") + ")";
    if (!_balancedStandInTold) {
        _balancedStandInTold = true;
        printDiagnostic(reason);
    }
    throw UnofferedProfile(reason);
}

// The fail-safe's G mode must cool even where the profile lacks performance: then the custom
// profile with every fan at full boost, else the coolest profile below performance with full
// boosts where there are any, else full boosts in the profile in force.
void SysfsFirmware::applyMostCooling() {
    const auto choices = _profile->choices();
    if (contains(choices, "performance")) {
        selectProfile("performance");
        clearBoosts();
        return;
    }
    const bool boosts = !_laptop.allBoosts.empty();
    const auto cooler = std::find_first_of(COOLER_PROFILES.begin(), COOLER_PROFILES.end(),
                                           choices.begin(), choices.end());
    std::string used;
    if (boosts && contains(choices, "custom")) {
        selectProfile("custom");
        used = "the profile custom";
    } else if (cooler != COOLER_PROFILES.end()) {
        selectProfile(*cooler);
        used = "the profile " + *cooler;
    } else if (boosts) {
        used = "the profile " + _profile->current();
    } else {
        throw UnofferedProfile(
            "No G mode: the platform profile offers no performance (its choices: " +
            joined(choices, " ") + ") and no fan can be boosted");
    }
    if (boosts) {
        writeBoosts(_laptop.allBoosts, BOOST_FULL);
        used += " with every fan boost at its maximum";
    }
    if (used != _mostCoolingTold) {
        _mostCoolingTold = used;
        tell("G mode as the most cooling",
             used + " (no performance among the platform profile's choices " +
                 joined(choices, " ") + ")",
             "No performance profile: G mode is " + used);
    }
}

bool SysfsFirmware::offers(const std::string& name) {
    return contains(_profile->choices(), name);
}

void SysfsFirmware::selectProfile(const std::string& name) {
    const auto choices = _profile->choices();
    if (!contains(choices, name)) {
        throw UnofferedProfile("The platform profile offers no " + name +
                               " (its choices: " + joined(choices, " ") + ")");
    }
    _profile->select(name);
    _writtenProfile = name;
}

bool SysfsFirmware::writeBoosts(const std::vector<int>& channels, int boost) {
    for (const int channel : channels) {
        const std::string path = attribute("fan", channel, "boost");
        if (const int error = writeAttribute(path, std::to_string(boost))) {
            const Presence presence = laptopPresence();
            if (presence == Presence::There) {
                throwWriteFailure(path, error);
            }
            // Skipped while the device is gone, written once it is back; a device back now has
            // been given the last mode and boosts.
            return presence == Presence::Back;
        }
        _writtenBoosts[channel] = boost;
    }
    return true;
}
