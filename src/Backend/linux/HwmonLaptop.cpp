// SPDX-License-Identifier: GPL-3.0-or-later
#include "HwmonLaptop.h"

#include "SysfsAttributes.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <set>

namespace {

// The laptop family's platform driver, as the kernel names it below /sys/bus/*/drivers.
constexpr const char* LAPTOP_DRIVER = "laptop-firmware";

// The unit that a label names or a fan cools. roleOf() gives temperatures and fan labels Cpu, Gpu
// or Other; Shared arises only in pair(), for a fan whose temperatures belong to both units.
enum class Role { Cpu, Gpu, Shared, Other };

// Channel numbers found in one device directory. Ordered sets make later walks go in ascending
// channel order, which decides which fan or sensor wins a tie; boosts is a subset of fans.
struct Channels {
    std::set<int> fans, boosts, temperatures;
};

// A temperature channel and what its label names.
struct Temperature {
    std::string label;
    Role role;
};

// A fan channel while it is being paired.
struct Candidate {
    int channel;
    Role labelRole;
    std::optional<long long> followed; // pwmN_auto_channels_temp: bit 0 is temp1
    std::vector<int> temperatures;
    Role role = Role::Other;
};

// N of "PREFIXN_..." in an attribute's name.
std::optional<int> channelOf(const std::string& name, const std::string& prefix) {
    if (!name.starts_with(prefix)) {
        return std::nullopt;
    }
    const char* begin = name.data() + prefix.size();
    const char* end = name.data() + name.size();
    int number = 0;
    const auto [stop, error] = std::from_chars(begin, end, number);
    // Digits must follow the prefix and an underscore must follow the digits: "fan12_input" gives
    // 12, while "fan_input", "fan12" and "fan12x_input" give nothing.
    if (error != std::errc() || stop == begin || stop == end || *stop != '_') {
        return std::nullopt;
    }
    return number;
}

Channels channelsIn(const std::string& directory) {
    Channels channels;
    for (const std::string& name : directoryEntries(directory)) {
        // Any attribute of the form fanN_... makes the fan known, whether or not fanN_input is
        // there; the set absorbs the repeats.
        if (const auto fan = channelOf(name, "fan")) {
            channels.fans.insert(*fan);
            if (name.ends_with("_boost")) {
                channels.boosts.insert(*fan);
            }
        } else if (const auto temperature = channelOf(name, "temp")) {
            channels.temperatures.insert(*temperature);
        }
    }
    return channels;
}

bool startsWithAny(const std::string& word, std::initializer_list<const char*> stems) {
    return std::any_of(stems.begin(), stems.end(),
                       [&word](const char* stem) { return word.starts_with(stem); });
}

// What a label such as "Processor Fan", "gpu_fan" or "GPU" names.
Role roleOf(const std::string& label) {
    std::string word;
    // The added space ends the last word, which would otherwise never be tested: "GPU" is only
    // compared once a separator follows it.
    for (const char c : label + " ") {
        if (std::isalnum(static_cast<unsigned char>(c))) {
            word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            continue;
        }
        // Stems match the start of a word, so "CPU1" counts too. The first word that matches
        // decides: "CPU GPU Fan" is Cpu.
        if (startsWithAny(word, {"cpu", "processor"})) {
            return Role::Cpu;
        }
        if (startsWithAny(word, {"gpu", "video", "graphics"})) {
            return Role::Gpu;
        }
        word.clear();
    }
    return Role::Other;
}

// Expects Cpu or Gpu; any other role would read as "GPU".
const char* unitName(Role unit) {
    return unit == Role::Cpu ? "CPU" : "GPU";
}

class Pairing {
public:
    Pairing(const std::string& directory, const Channels& channels)
        : _directory(directory), _channels(channels) {
        for (const int channel : channels.temperatures) {
            const std::string label = read("temp", channel, "label").value_or("");
            _temperatures[channel] = {label, roleOf(label)};
        }
        for (const int channel : channels.fans) {
            // A missing mask leaves followed empty and lets pair() guess. A mask of 0 is an
            // answer, not a gap, and rules the guesses out.
            const auto followed = readIntegerAttribute(
                _directory + "/pwm" + std::to_string(channel) + "_auto_channels_temp");
            _fans.push_back(
                {channel, roleOf(read("fan", channel, "label").value_or("")), followed, {}});
        }
        pair();
    }

    HwmonLaptop laptop() {
        HwmonLaptop laptop{_directory, {}, {}, {}, {}, {}, false};
        laptop.allBoosts.assign(_channels.boosts.begin(), _channels.boosts.end());
        const Candidate* cpuFan = first(Role::Cpu);
        if (!cpuFan) {
            cpuFan = first(Role::Shared);
        }
        const Candidate* gpuFan = first(Role::Gpu);
        if (!gpuFan) {
            gpuFan = first(Role::Shared, cpuFan);
        }
        if (!gpuFan) {
            // A single shared fan stands in both panels.
            gpuFan = first(Role::Shared);
        }
        auto cpu = slot(Role::Cpu, cpuFan);
        auto gpu = slot(Role::Gpu, gpuFan);
        if (cpu || gpu) {
            // The GPU's panel is the second whatever the first shows.
            laptop.fans.push_back(cpu.value_or(HwmonLaptop::Fan{}));
        }
        if (gpu) {
            laptop.fans.push_back(*gpu);
        }
        for (const Candidate& fan : _fans) {
            if (!_used.contains(fan.channel)) {
                laptop.fans.push_back({fan.channel, boostOf(fan.channel), fan.temperatures});
            }
        }
        laptop.watchGap = watchGap(laptop.fans);
        placeless(laptop);
        return laptop;
    }

private:
    std::optional<std::string> read(const std::string& kind, int channel,
                                    const std::string& item) const {
        return readAttribute(_directory + "/" + kind + std::to_string(channel) + "_" + item);
    }

    void pair() {
        std::set<int> taken;
        // The driver's own pairing comes first and is taken as it is: two fans may follow one
        // sensor, and a fan that follows none has none.
        for (Candidate& fan : _fans) {
            if (!fan.followed) {
                continue;
            }
            for (const auto& [channel, temperature] : _temperatures) {
                // Bit N-1 stands for tempN, so a mask of 5 (binary 101) selects temp1 and temp3.
                // The range check keeps the shift between 0 and 62, within a long long. Bits
                // without a matching temperature channel are ignored, since only known channels
                // are walked.
                if (channel >= 1 && channel <= 63 && (*fan.followed >> (channel - 1) & 1)) {
                    fan.temperatures.push_back(channel);
                    taken.insert(channel);
                }
            }
        }
        // The guesses never take a temperature that another fan reads already.
        const auto take = [&taken](Candidate& fan, int channel) {
            fan.temperatures.push_back(channel);
            taken.insert(channel);
        };
        // First guess, by label: each fan without a mask takes one free temperature of its own
        // role, the lowest numbered. Of two CPU fans and two CPU temperatures, the second fan gets
        // the second temperature.
        for (Candidate& fan : _fans) {
            if (fan.followed || fan.labelRole == Role::Other) {
                continue;
            }
            for (const auto& [channel, temperature] : _temperatures) {
                if (temperature.role == fan.labelRole && !taken.contains(channel)) {
                    take(fan, channel);
                    break;
                }
            }
        }
        // Second guess, by number: a fan still without a temperature may take the one that shares
        // its number. It runs after every label match, so it cannot take a sensor that a label
        // would have claimed.
        for (Candidate& fan : _fans) {
            const auto sameNumber = _temperatures.find(fan.channel);
            if (fan.followed || !fan.temperatures.empty() || sameNumber == _temperatures.end() ||
                taken.contains(fan.channel)) {
                continue;
            }
            const Role role = sameNumber->second.role;
            // A number is a weaker word than a label: it never pairs a GPU fan with the CPU's.
            if (role == Role::Other || fan.labelRole == Role::Other || role == fan.labelRole) {
                // An unlabelled fan2 takes temp2 "GPU", and a GPU fan2 takes an unplaced temp2,
                // but a GPU fan2 refuses temp2 "CPU".
                take(fan, fan.channel);
            }
        }
        // What a fan follows outweighs its label: one labelled "CPU Fan" whose mask covers a CPU
        // and a GPU temperature becomes Shared. The label decides only when none of its
        // temperatures belongs to either unit.
        for (Candidate& fan : _fans) {
            const bool cpu = follows(fan, Role::Cpu);
            const bool gpu = follows(fan, Role::Gpu);
            fan.role = cpu && gpu ? Role::Shared
                       : cpu      ? Role::Cpu
                       : gpu      ? Role::Gpu
                                  : fan.labelRole;
        }
    }

    bool follows(const Candidate& fan, Role unit) const {
        return std::any_of(fan.temperatures.begin(), fan.temperatures.end(),
                           [&](int channel) { return _temperatures.at(channel).role == unit; });
    }

    // The first fan in channel order of that role that no panel has taken, other than EXCEPT.
    const Candidate* first(Role role, const Candidate* except = nullptr) const {
        for (const Candidate& fan : _fans) {
            if (fan.role == role && &fan != except && !_used.contains(fan.channel)) {
                // The pointer leads into _fans, which stays valid because the vector no longer
                // grows once the constructor has filled it.
                return &fan;
            }
        }
        return nullptr;
    }

    // A boost carries the number of its fan; a fan without one yields an empty list, so the
    // position drives nothing.
    std::vector<int> boostOf(int channel) const {
        return _channels.boosts.contains(channel) ? std::vector<int>{channel} : std::vector<int>{};
    }

    // Keeps the order of AMONG. Its channels must be keys of _temperatures, or at() throws; the
    // lists passed here are all built from that map.
    std::vector<int> labelled(Role unit, const std::vector<int>& among) const {
        std::vector<int> found;
        for (const int channel : among) {
            if (_temperatures.at(channel).role == unit) {
                found.push_back(channel);
            }
        }
        return found;
    }

    // UNIT's panel: its first fan, which drives the boosts of every fan of that unit and shows
    // the hottest of that unit's own sensors among them (a shared fan follows the other unit's
    // too: that one has its own panel); failing a fan, the unit's sensors alone; failing both, a
    // fan that no label places.
    std::optional<HwmonLaptop::Fan> slot(Role unit, const Candidate* fan) {
        if (!fan) {
            std::vector<int> all;
            for (const auto& [channel, temperature] : _temperatures) {
                all.push_back(channel);
            }
            // The unit's sensors are preferred to an unplaced fan, so a unit known only by its
            // temperatures is shown without a fan and leaves that fan to others.
            if (auto sensors = labelled(unit, all); !sensors.empty()) {
                return HwmonLaptop::Fan{std::nullopt, {}, std::move(sensors)};
            }
            fan = first(Role::Other);
            if (!fan) {
                return std::nullopt;
            }
        }
        HwmonLaptop::Fan shown{fan->channel, boostOf(fan->channel), {}};
        // A set, because several fans of the unit may follow the same sensor; it also puts the
        // channels in ascending order.
        std::set<int> sensors;
        const auto join = [&](const Candidate& member) {
            const auto own = labelled(unit, member.temperatures);
            sensors.insert(own.begin(), own.end());
        };
        join(*fan);
        _used.insert(fan->channel);
        // Folds the unit's remaining fans into this panel. If CPU fans 1 and 3 both have a boost,
        // the panel shows fan 1 and drives boosts 1 and 3. Shared fans are not swept in, so they
        // stay available for the other panel or the rest of the list.
        for (const Candidate& other : _fans) {
            if (other.role == unit && !_used.contains(other.channel)) {
                _used.insert(other.channel);
                join(other);
                const auto boost = boostOf(other.channel);
                shown.boosts.insert(shown.boosts.end(), boost.begin(), boost.end());
            }
        }
        shown.temperatureChannels.assign(sensors.begin(), sensors.end());
        // The fan may follow only temperatures that no label ties to this unit; it then shows
        // those rather than none.
        if (shown.temperatureChannels.empty()) {
            shown.temperatureChannels = fan->temperatures;
        }
        return shown;
    }

    // The sensors no label places, for the fail-safe; and those that a panel shows by a guess,
    // where neither the fan's label nor the sensor's says whose they are.
    void placeless(HwmonLaptop& laptop) const {
        std::set<int> shown;
        for (std::size_t position = 0; position < std::min<std::size_t>(laptop.fans.size(), 2);
             ++position) {
            const HwmonLaptop::Fan& panel = laptop.fans[position];
            const auto fan = std::find_if(_fans.begin(), _fans.end(), [&](const Candidate& each) {
                return panel.channel == each.channel;
            });
            if (fan == _fans.end() || fan->labelRole == Role::Other) {
                shown.insert(panel.temperatureChannels.begin(), panel.temperatureChannels.end());
            }
        }
        std::string guessed;
        for (const auto& [channel, temperature] : _temperatures) {
            if (temperature.role != Role::Other) {
                continue;
            }
            laptop.unplacedTemperatures.push_back(channel);
            if (shown.contains(channel)) {
                guessed += (guessed.empty() ? "temp" : ", temp") + std::to_string(channel);
            }
        }
        if (!guessed.empty()) {
            laptop.pairingGuess = guessed;
        }
    }

    std::optional<WatchGap> watchGap(const std::vector<HwmonLaptop::Fan>& fans) const {
        std::set<int> read;
        std::vector<std::string> channels;
        std::set<Role> units;
        // Only the two panels count. A temperature read solely by a later position is still
        // reported as read by no panel.
        const std::size_t shown = std::min<std::size_t>(fans.size(), 2);
        for (std::size_t position = 0; position < shown; ++position) {
            const HwmonLaptop::Fan& fan = fans[position];
            read.insert(fan.temperatureChannels.begin(), fan.temperatureChannels.end());
            // Position decides the unit here, because an empty placeholder for the CPU has no fan
            // or label to tell it by.
            if (fan.temperatureChannels.empty()) {
                const Role unit = position == 0 ? Role::Cpu : Role::Gpu;
                units.insert(unit);
                channels.push_back(std::string("the ") + unitName(unit) + " panel (" +
                                   (fan.channel ? "fan" + std::to_string(*fan.channel) : "no fan") +
                                   ") has no temperature");
            }
        }
        // A sensor with a CPU or GPU label must be read by some panel. One with an unrecognised
        // label is no gap, since its unit is unknown.
        for (const auto& [channel, temperature] : _temperatures) {
            if (temperature.role != Role::Other && !read.contains(channel)) {
                units.insert(temperature.role);
                channels.push_back("temp" + std::to_string(channel) + " \"" + temperature.label +
                                   "\" is read by no panel");
            }
        }
        if (units.empty()) {
            return std::nullopt;
        }
        WatchGap gap;
        // The set can hold only Cpu and Gpu, so a size of 2 means both, and otherwise its single
        // element names the unit.
        gap.units = units.size() == 2 ? "the CPU and the GPU"
                                      : std::string("the ") + unitName(*units.begin());
        for (const std::string& each : channels) {
            gap.channels += (gap.channels.empty() ? "" : "; ") + each;
        }
        return gap;
    }

    std::string _directory;
    // A reference, not a copy: the caller's Channels must live as long as this object.
    const Channels& _channels;
    std::map<int, Temperature> _temperatures;
    std::vector<Candidate> _fans; // in channel order
    std::set<int> _used;          // fan channels that a panel shows or drives
};

// The kernel links a hwmon device to its parent ("device"), and a bound device to its driver
// ("driver", into /sys/bus/BUS/drivers/NAME).
bool ofTheLaptopsDriver(const std::string& directory) {
    const auto driver = linkTarget(directory + "/device/driver");
    return driver && std::filesystem::path(*driver).filename() == LAPTOP_DRIVER;
}

} // namespace

std::optional<HwmonLaptop> findHwmonLaptop(const std::string& sysfsRoot) {
    const std::string classDir = sysfsRoot + "/class/hwmon";
    std::map<int, std::string> devices; // in number order: hwmon10 after hwmon9
    for (const std::string& name : directoryEntries(classDir)) {
        if (const auto number = deviceNumber(name, "hwmon")) {
            devices[*number] = classDir + "/" + name;
        }
    }
    for (const auto& [number, directory] : devices) {
        if (ofTheLaptopsDriver(directory)) {
            HwmonLaptop laptop = Pairing(directory, channelsIn(directory)).laptop();
            laptop.ofTheLaptopsDriver = true;
            return laptop;
        }
    }
    std::optional<HwmonLaptop> withFans;
    for (const auto& [number, directory] : devices) {
        const Channels channels = channelsIn(directory);
        if (!channels.boosts.empty()) {
            return Pairing(directory, channels).laptop();
        }
        if (!withFans && !channels.fans.empty()) {
            withFans = Pairing(directory, channels).laptop();
        }
    }
    return withFans;
}
