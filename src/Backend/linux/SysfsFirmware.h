// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "FirmwareInstance.h"
#include "HwmonLaptop.h"
#include "PlatformProfile.h"

#include <memory>

// The firmware's method words answered from the kernel's interfaces: temperatures, fan speeds
// and boosts from the laptop's hwmon device, the modes from the platform profile (or, without
// one, from the boosts alone). Fan ids count from 49 in the order of the laptop's fan positions
// (the CPU's panel, the GPU's, then the others); sensor id N is the temperature of position N - 1.
class SysfsFirmware : public FirmwareInstance {
public:
    // PROFILE may be null.
    SysfsFirmware(HwmonLaptop laptop, std::shared_ptr<PlatformProfile> profile);

    bool hasInvocableMethod(const std::string& name) const override;
    std::optional<WatchGap> watchGap() const override;
    std::vector<OutParameter> invoke(const std::string& name, std::uint32_t argument) override;

private:
    std::optional<std::int64_t> information(int operation, int id);
    std::optional<std::int64_t> fanSensors(int operation, int fanId, int index) const;
    bool control(int operation, int operand1, int operand2);
    bool applyMode(int code);
    bool offers(const std::string& name);
    bool selectProfile(const std::string& name);
    std::optional<std::int64_t> temperature(const HwmonLaptop::Fan* position) const;
    void writeBoosts(const std::vector<int>& channels, int boost);
    const HwmonLaptop::Fan* fan(int fanId) const;
    std::string attribute(const std::string& kind, int channel, const std::string& item) const;

    HwmonLaptop _laptop;
    std::shared_ptr<PlatformProfile> _profile;
};
