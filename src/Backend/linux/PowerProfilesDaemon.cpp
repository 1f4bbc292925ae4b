// SPDX-License-Identifier: GPL-3.0-or-later
#include "Diagnostics.h"
#include "PlatformError.h"
#include "linux/PlatformProfile.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <systemd/sd-bus.h>
#include <vector>

namespace {

// Every call gives up after this: the daemon answers at once, and a stuck bus or daemon must not
// freeze the window or delay the start.
constexpr std::uint64_t CALL_TIMEOUT_USEC = 2'000'000;

// The bus name, which is also the interface name, and the object of one release of the daemon.
struct DaemonAddress {
    const char* name;
    const char* path;
};
// Newer releases first: they keep the old name too, for old clients.
constexpr DaemonAddress DAEMONS[] = {
    {"org.freedesktop.UPower.PowerProfiles", "/org/freedesktop/UPower/PowerProfiles"},
    {"net.hadess.PowerProfiles", "/net/hadess/PowerProfiles"},
};

// The daemon's backend that writes the kernel's platform profile (others leave it alone).
constexpr std::string_view PLATFORM_PROFILE_DRIVER = "platform_profile";

struct BusClose {
    void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
using Bus = std::unique_ptr<sd_bus, BusClose>;

struct MessageUnref {
    void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
using Message = std::unique_ptr<sd_bus_message, MessageUnref>;

struct CallError {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    CallError() = default;
    CallError(const CallError&) = delete;
    CallError& operator=(const CallError&) = delete;
    ~CallError() { sd_bus_error_free(&error); }

    // The daemon's or the bus's own description of the failure R.
    std::string text(int r) const { return error.message ? error.message : std::strerror(-r); }
};

struct DaemonProfile {
    std::string name;
    bool drivesPlatformProfile = false;
};

bool contains(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Reading an answer that does not have the documented shape.
void parsed(int r, const char* what) {
    if (r < 0)
        throw PlatformError(std::string("power-profiles-daemon: unexpected ") + what + ": " +
                            std::strerror(-r));
}

// One entry of Profiles, an a{sv} whose reader stands at its start.
DaemonProfile readProfileEntry(sd_bus_message* m) {
    DaemonProfile profile;
    int r;
    while ((r = sd_bus_message_enter_container(m, SD_BUS_TYPE_DICT_ENTRY, "sv")) > 0) {
        const char* key = nullptr;
        parsed(sd_bus_message_read(m, "s", &key), "profile key");
        const std::string_view k = key;
        // Newer releases name the platform's backend apart from the processor's.
        if (k == "Profile" || k == "Driver" || k == "PlatformDriver") {
            const char* value = nullptr;
            parsed(sd_bus_message_read(m, "v", "s", &value), "profile value");
            if (k == "Profile")
                profile.name = value;
            else if (value == PLATFORM_PROFILE_DRIVER)
                profile.drivesPlatformProfile = true;
        } else {
            parsed(sd_bus_message_skip(m, "v"), "profile value");
        }
        parsed(sd_bus_message_exit_container(m), "profile entry");
    }
    parsed(r, "profile entry");
    return profile;
}

class ThroughDaemon final : public PlatformProfile {
public:
    ThroughDaemon(Bus bus, const DaemonAddress& daemon, std::shared_ptr<PlatformProfile> kernel)
        : _bus(std::move(bus)), _daemon(daemon), _kernel(std::move(kernel)) {}

    // The daemon's profiles, then the kernel's choices that it does not offer.
    std::vector<std::string> choices() override {
        std::vector<std::string> names = daemonNames();
        for (const std::string& choice : _kernel->choices())
            if (!contains(names, choice))
                names.push_back(choice);
        return names;
    }

    // The daemon does not follow a kernel-only choice (it keeps or guesses another name), so the
    // kernel tells while one is in force.
    std::string current() override {
        std::string inKernel = _kernel->current();
        if (!contains(daemonNames(), inKernel))
            return inKernel;
        return activeProfile();
    }

    // Whoever changed it, the daemon or another program, the kernel's file tells, without a call
    // on the bus.
    std::string held() override { return _kernel->held(); }

    void select(const std::string& name) override {
        if (!contains(daemonNames(), name)) {
            _kernel->select(name);
            return;
        }
        setActiveProfile(name);
        // The daemon writes nothing when it believes NAME is in force already, which it may while
        // a kernel-only choice it misread is: then the kernel is told directly.
        if (contains(_kernel->choices(), name) && _kernel->current() != name)
            _kernel->select(name);
    }

    // Where no call can be made (a crash), the kernel is told directly.
    std::string kernelFile() const override { return _kernel->kernelFile(); }

    std::vector<DaemonProfile> profiles() {
        CallError error;
        sd_bus_message* raw = nullptr;
        const int r = sd_bus_get_property(_bus.get(), _daemon.name, _daemon.path, _daemon.name,
                                          "Profiles", &error.error, &raw, "aa{sv}");
        const Message reply(raw);
        if (r < 0)
            throw PlatformError("power-profiles-daemon: reading its profiles failed: " +
                                error.text(r));
        sd_bus_message* m = reply.get();
        parsed(sd_bus_message_enter_container(m, SD_BUS_TYPE_ARRAY, "a{sv}"), "profile list");
        std::vector<DaemonProfile> profiles;
        int entered;
        while ((entered = sd_bus_message_enter_container(m, SD_BUS_TYPE_ARRAY, "{sv}")) > 0) {
            profiles.push_back(readProfileEntry(m));
            parsed(sd_bus_message_exit_container(m), "profile list");
        }
        parsed(entered, "profile list");
        return profiles;
    }

private:
    std::vector<std::string> daemonNames() {
        std::vector<std::string> names;
        for (DaemonProfile& profile : profiles())
            names.push_back(std::move(profile.name));
        return names;
    }

    std::string activeProfile() {
        CallError error;
        char* value = nullptr;
        const int r =
            sd_bus_get_property_string(_bus.get(), _daemon.name, _daemon.path, _daemon.name,
                                       "ActiveProfile", &error.error, &value);
        if (r < 0)
            throw PlatformError("power-profiles-daemon: reading the active profile failed: " +
                                error.text(r));
        std::string active = value;
        std::free(value);
        return active;
    }

    void setActiveProfile(const std::string& name) {
        CallError error;
        const int r = sd_bus_set_property(_bus.get(), _daemon.name, _daemon.path, _daemon.name,
                                          "ActiveProfile", &error.error, "s", name.c_str());
        if (r >= 0)
            return;
        if (sd_bus_error_has_name(&error.error, SD_BUS_ERROR_ACCESS_DENIED)) {
            const std::string advice =
                "power-profiles-daemon refused to switch to " + name + " (" + error.text(r) +
                "): allow the polkit action " + _daemon.name +
                ".switch-profile to this user with a polkit rule, or run Orvane in the active "
                "local session, which has it by default";
            // A refused mode ends the program, so this is said once.
            printDiagnostic(advice);
            throw RemediablePlatformError(advice);
        }
        throw PlatformError("power-profiles-daemon could not switch to " + name + ": " +
                            error.text(r));
    }

    Bus _bus;
    DaemonAddress _daemon;
    std::shared_ptr<PlatformProfile> _kernel;
};

// The first release of the daemon that owns its name on BUS; none when none does or the bus does
// not answer.
std::optional<DaemonAddress> runningDaemon(sd_bus* bus) {
    for (const DaemonAddress& daemon : DAEMONS) {
        CallError error;
        sd_bus_message* raw = nullptr;
        const int r = sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                         "org.freedesktop.DBus", "NameHasOwner", &error.error, &raw,
                                         "s", daemon.name);
        const Message reply(raw);
        int owned = 0;
        if (r < 0 || sd_bus_message_read(reply.get(), "b", &owned) < 0)
            return std::nullopt;
        if (owned)
            return daemon;
    }
    return std::nullopt;
}

} // namespace

std::unique_ptr<PlatformProfile>
throughPowerProfilesDaemon(std::shared_ptr<PlatformProfile> kernel) {
    if (!kernel)
        return nullptr;
    sd_bus* raw = nullptr;
    if (sd_bus_open_system(&raw) < 0)
        return nullptr;
    Bus bus(raw);
    if (sd_bus_set_method_call_timeout(bus.get(), CALL_TIMEOUT_USEC) < 0)
        return nullptr;
    const std::optional<DaemonAddress> daemon = runningDaemon(bus.get());
    if (!daemon)
        return nullptr;
    auto profile = std::make_unique<ThroughDaemon>(std::move(bus), *daemon, std::move(kernel));
    try {
        const std::vector<DaemonProfile> profiles = profile->profiles();
        // Without a platform profile backend the daemon's balanced and performance leave the
        // kernel as it is, so only writing it directly switches anything.
        if (std::none_of(profiles.begin(), profiles.end(),
                         [](const DaemonProfile& p) { return p.drivesPlatformProfile; })) {
            printDiagnostic("power-profiles-daemon does not drive the platform profile: "
                            "switching it directly");
            return nullptr;
        }
    } catch (const PlatformError& e) {
        printDiagnostic(std::string(e.what()) + ": switching the platform profile directly");
        return nullptr;
    }
    return profile;
}
