// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "DeviceArrivals.h"
#include "FirmwareInstance.h"
#include "HwmonLaptop.h"
#include "PlatformProfile.h"
#include "SysfsAttributes.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <set>

// The firmware's method words answered from the kernel's interfaces: temperatures, fan speeds
// and boosts from the laptop's hwmon device, the modes from the platform profile (or, without
// one, from the boosts alone). Fan ids count from 49 in the order of the laptop's fan positions
// (the CPU's panel, the GPU's, then the others); sensor id N is the temperature of position N - 1.
// A device that goes away (a driver reloaded after a resume or a module update comes back under
// its old hwmonN or another) is looked for again, by the rule that found it, before a failed read
// or write counts; while it is gone its readings are no answer and its writes are skipped, and once
// it is back the last mode and boosts are written to it again.
// G mode is the performance profile; a profile without one gets the most cooling it offers (told
// once). A profile or a boost that another program writes is noticed at the next tick's news.
class SysfsFirmware : public FirmwareInstance {
public:
    // How the devices are found again; either may be empty (never looked for again). ARRIVALS,
    // while the laptop's own device is still to come: each tick takes it once a device is added.
    struct Finders {
        std::function<std::optional<HwmonLaptop>()> laptop;
        std::function<std::shared_ptr<PlatformProfile>()> profile;
        std::shared_ptr<DeviceArrivals> arrivals;
    };
    // PROFILE may be null.
    SysfsFirmware(HwmonLaptop laptop, std::shared_ptr<PlatformProfile> profile,
                  Finders findAgain = {});

    bool hasInvocableMethod(const std::string& name) const override;
    std::optional<WatchGap> watchGap() const override;
    std::optional<std::string> pairingGuess() const override;
    std::vector<UnplacedTemperature> unplacedTemperatures() override;
    std::optional<std::string> boostShortfall() const override;
    std::vector<OutParameter> invoke(const std::string& name, std::uint32_t argument) override;
    std::vector<FirmwareNews> takeNews() override;
    // The platform profile's "balanced" (where it is offered) and a boost of 0 on every fan.
    std::vector<PreparedWrite> prepareBalancedWrites() override;

private:
    std::optional<std::int64_t> information(int operation, int id);
    std::optional<std::int64_t> fanSensors(int operation, int fanId, int index) const;
    bool control(int operation, int operand1, int operand2);
    bool applyMode(int code);
    bool applyProfile(int code);
    void applyMostCooling();
    void noticeOutsideChanges();
    // The laptop's device: there all along, back just now (found again and given the last mode
    // and boosts), or gone.
    enum class Presence { There, Back, Gone };
    Presence laptopPresence();
    void takeTheLaptopsDevice();
    bool settled(const HwmonLaptop& found);
    bool profileThere();
    void reapply();
    void tell(const std::string& summary, const std::string& line, const std::string& body);
    bool offers(const std::string& name);
    void selectProfile(const std::string& name);
    std::string balancedProfile();
    void clearBoosts();
    std::optional<std::int64_t> temperature(const HwmonLaptop::Fan* position);
    std::optional<std::int64_t> celsiusOf(int channel);
    std::optional<long long> readEachTick(const std::string& path);
    bool writeBoosts(const std::vector<int>& channels, int boost);
    const HwmonLaptop::Fan* fan(int fanId) const;
    // The fan position whose boosts include fanCHANNEL_boost, by fan id.
    std::optional<int> fanIdOfBoost(int channel) const;
    std::string attribute(const std::string& kind, int channel, const std::string& item) const;

    HwmonLaptop _laptop;
    std::shared_ptr<PlatformProfile> _profile;
    Finders _findAgain;
    bool _laptopGone = false;
    // A device found again, and since when, until it counts as back.
    std::string _sightedDirectory;
    std::chrono::steady_clock::time_point _sightedAt;
    bool _profileGone = false;
    bool _reapplying = false;
    bool _balancedStandInTold = false;
    bool _boostsRefusedTold = false;
    std::optional<int> _mode;   // the last mode asked for
    std::map<int, int> _boosts; // the last boost asked for, by fan id
    // What this program last wrote, to tell another program's writes from its own.
    std::optional<std::string> _writtenProfile;
    std::map<int, long long> _writtenBoosts; // by channel
    std::string _mostCoolingTold;            // what G mode was made of when last told
    std::vector<FirmwareNews> _news;
    std::map<std::string, KeptAttribute> _kept; // the attributes every tick reads, by path
    std::set<std::string> _unreadable;          // temperatures told unreadable, by path
};
