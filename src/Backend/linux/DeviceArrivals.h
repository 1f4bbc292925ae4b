// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <memory>

// hwmon devices added to the machine, as udev announces them once its rules have run (so the
// group's rights are given by then). Taken from udev's own event socket: nothing is read while
// no device comes.
class DeviceArrivals {
public:
    virtual ~DeviceArrivals() = default;
    // Whether a device was added since the last call, waiting up to TIMEOUT for one (0: only
    // what came already).
    virtual bool arrived(std::chrono::milliseconds timeout) = 0;
};

// The machine's udev events; nullptr when they cannot be had (no netlink socket in a sandbox),
// after one printed line.
std::unique_ptr<DeviceArrivals> hwmonArrivals();
