// SPDX-License-Identifier: GPL-3.0-or-later
#include "HwmonLaptop.h"

#include "SysfsAttributes.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <map>
#include <set>

namespace {

enum class Role { Cpu, Other, Gpu }; // in the order of fan positions

struct Channels {
    std::set<int> fans, boosts, temperatures;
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
    if (error != std::errc() || stop == begin || stop == end || *stop != '_') {
        return std::nullopt;
    }
    return number;
}

Channels channelsIn(const std::string& directory) {
    Channels channels;
    for (const std::string& name : directoryEntries(directory)) {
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

// What a label such as "CPU Fan", "gpu_fan" or "GPU" names.
Role roleOf(const std::optional<std::string>& label) {
    std::string word;
    const auto roleOfWord = [&word] {
        return word.starts_with("cpu")   ? Role::Cpu
               : word.starts_with("gpu") ? Role::Gpu
                                         : Role::Other;
    };
    for (const char c : label.value_or("") + " ") {
        if (std::isalnum(static_cast<unsigned char>(c))) {
            word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            continue;
        }
        if (const Role role = roleOfWord(); role != Role::Other) {
            return role;
        }
        word.clear();
    }
    return Role::Other;
}

HwmonLaptop laptopOf(const std::string& directory, const Channels& channels) {
    const auto role = [&directory](const std::string& kind, int channel) {
        return roleOf(readAttribute(directory + "/" + kind + std::to_string(channel) + "_label"));
    };
    std::map<int, Role> temperatureRoles;
    for (const int channel : channels.temperatures) {
        temperatureRoles[channel] = role("temp", channel);
    }
    std::vector<std::pair<Role, int>> fans;
    for (const int channel : channels.fans) {
        fans.emplace_back(role("fan", channel), channel);
    }
    std::stable_sort(fans.begin(), fans.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });

    HwmonLaptop laptop{directory, {}};
    std::set<int> paired;
    const auto take = [&paired](int channel) {
        paired.insert(channel);
        return std::optional<int>(channel);
    };
    // By label first, so that a pairing by number cannot take a labelled channel.
    for (const auto& [fanRole, channel] : fans) {
        std::optional<int> temperature;
        if (fanRole != Role::Other) {
            for (const auto& [candidate, temperatureRole] : temperatureRoles) {
                if (temperatureRole == fanRole && !paired.contains(candidate)) {
                    temperature = take(candidate);
                    break;
                }
            }
        }
        laptop.fans.push_back({channel, channels.boosts.contains(channel), temperature});
    }
    // The driver's own pairing: fanN with tempN.
    for (auto& fan : laptop.fans) {
        const auto sameNumber = temperatureRoles.find(fan.channel);
        if (!fan.temperatureChannel && sameNumber != temperatureRoles.end() &&
            !paired.contains(fan.channel)) {
            fan.temperatureChannel = take(fan.channel);
        }
    }
    return laptop;
}

} // namespace

bool HwmonLaptop::hasBoost() const {
    return std::any_of(fans.begin(), fans.end(), [](const Fan& fan) { return fan.boost; });
}

std::optional<HwmonLaptop> findHwmonLaptop(const std::string& sysfsRoot) {
    const std::string classDir = sysfsRoot + "/class/hwmon";
    std::map<int, std::string> devices; // in number order: hwmon10 after hwmon9
    for (const std::string& name : directoryEntries(classDir)) {
        if (const auto number = deviceNumber(name, "hwmon")) {
            devices[*number] = classDir + "/" + name;
        }
    }
    std::optional<HwmonLaptop> withFans;
    for (const auto& [number, directory] : devices) {
        const Channels channels = channelsIn(directory);
        if (!channels.boosts.empty()) {
            return laptopOf(directory, channels);
        }
        if (!withFans && !channels.fans.empty()) {
            withFans = laptopOf(directory, channels);
        }
    }
    return withFans;
}
