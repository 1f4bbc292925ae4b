// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <memory>

// Tells whether the machine runs on battery: once as soon as that is known, then on each
// change, on the GUI thread from the event loop. On Linux UPower's OnBattery on the system bus,
// taken only from UPower's own name, started where the bus can activate it, read again from
// each new owner and watched from when it appears; on Windows the power broadcast of a change of
// power status with the system's power status. Where the source cannot be watched one line says so
// and changed is not called (on Linux until UPower appears). Costs nothing between changes (no
// polling).
class PowerSourceWatch {
public:
    static std::unique_ptr<PowerSourceWatch> start(std::function<void(bool onBattery)> changed);
    virtual ~PowerSourceWatch() = default;
};
