// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "FanCurve.h"

#include <optional>

// One fan following its curve, tick by tick: the boost to be in force for the unit's reading.
// The boost rises as soon as the curve asks for more; it falls only once the temperature has
// been at least the hysteresis below the one at which the boost was set, for the whole response
// time: at the curve's ends as anywhere, so the fan does not hunt around a point. Time is the
// caller's monotonic clock in seconds; nothing here reads a clock or writes the firmware.
class FanCurveControl {
public:
    static constexpr int DEFAULT_HYSTERESIS = 3; // °C
    static constexpr int DEFAULT_RESPONSE = 5;   // seconds

    struct Step {
        int boost;        // to be in force from this tick on
        bool needsWrite;  // boost differs from the last tick's, or applyAgain() asked for it
        bool readingLost; // the first tick of a run without a reading: the last boost is kept
    };

    explicit FanCurveControl(FanCurve curve, int hysteresis = DEFAULT_HYSTERESIS,
                             int responseSeconds = DEFAULT_RESPONSE);

    // The tick at NOW with the unit's TEMPERATURE (none: no reading). Before the first reading
    // the curve's highest boost is in force, since nothing tells how hot the unit is.
    Step tick(std::optional<int> temperature, double now);

    // The next tick sets the curve's boost for its reading at once, without hysteresis or wait,
    // and asks for the write even if the boost is the same: the firmware may have lost it (a
    // resume, a restart, the fail-safe's reset, a device back).
    void applyAgain();
    // A new curve is applied again at the next tick.
    void setCurve(FanCurve curve);
    // Take effect from the next tick on; a fall already waiting keeps its start.
    void setHysteresis(int hysteresis) { _hysteresis = hysteresis; }
    void setResponseSeconds(int seconds) { _responseSeconds = seconds; }

    const FanCurve& curve() const { return _curve; }
    // The boost in force after the last tick; none before the first.
    std::optional<int> boost() const { return _boost; }

private:
    FanCurve _curve;
    int _hysteresis;
    int _responseSeconds;
    std::optional<int> _boost;
    std::optional<int> _setAt;       // the temperature at which _boost was set
    std::optional<double> _lowSince; // when the temperature went far enough below _setAt
    bool _again = true;
    bool _readingLost = false;
};
