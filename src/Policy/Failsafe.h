// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "FailsafeClock.h"
#include "FirmwareInstance.h"
#include "Readings.h"
#include "ThermalModes.h"

#include <QString>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

// The fail-safe's state machine: a unit at or above its threshold (or unreadable) for longer
// than the trigger delay trips it, remembering the mode in force, and readings below the
// thresholds for longer than the reset delay since the last high one restore that mode. It
// decides; the policy applies the modes. The delays run on the monotonic part of the clock.
class Failsafe {
public:
    static constexpr int DEFAULT_GPU_TEMP = 85;
    static constexpr int DEFAULT_CPU_TEMP = 95;
    // The thresholds a user can choose, inclusive.
    static constexpr std::pair<int, int> GPU_TEMP_RANGE{50, 90};
    static constexpr std::pair<int, int> CPU_TEMP_RANGE{50, 100};
    static constexpr int TRIGGER_DELAY_SEC = 8;
    static constexpr int RESET_AFTER_TEMP_IS_OK_FOR_SEC = 60;

    // What one tick's readings are to the fail-safe: high or not, and the unlabelled sensors
    // that made it so (" temp3=91"), for the trip's line.
    struct Judgement {
        bool high = false;
        QString unplacedHigh;
    };
    // Only a unit the machine has (a fan index below fanCount) counts, and on one an unreadable
    // temperature is as alarming as a hot one; a sensor that no label places may be either
    // unit's, so the lower threshold holds it.
    Judgement judge(const Readings& readings, std::size_t fanCount,
                    const std::vector<UnplacedTemperature>& unplaced) const;

    // What a tick asks the policy to do.
    struct Step {
        enum class Kind { None, Trip, Reset } kind = Kind::None;
        ThermalMode restore = ThermalMode::Balanced; // for Reset: the mode remembered at the trip
    };
    // Records the tick's judgement at now, with inForce the mode in force. A trip remembers
    // inForce; a reset forgets what it restores.
    Step tick(bool high, const FailsafeInstant& now, ThermalMode inForce);

    // After a resume from sleep the monotonic clock may or may not have run: a high reading from
    // before it says nothing of the machine now, so the trigger delay starts anew.
    void restartWait() { _highSince.reset(); }

    bool on() const { return _on; }
    // Switching it either way starts from nothing: no high reading, nothing remembered.
    void setOn(bool on);
    int gpuThreshold() const { return _gpuThreshold; }
    int cpuThreshold() const { return _cpuThreshold; }
    void setGpuThreshold(int temp) { _gpuThreshold = temp; }
    void setCpuThreshold(int temp) { _cpuThreshold = temp; }

    // The mode the reset restores, while the fail-safe holds G mode.
    const std::optional<ThermalMode>& remembered() const { return _remembered; }
    bool holdsGMode() const { return _remembered.has_value(); }
    void remember(ThermalMode mode) { _remembered = mode; }
    void forget() { _remembered.reset(); }

    // The indicator's state: off, normal, a high reading recorded, or tripped; with the wall
    // time of the last high reading while one is recorded.
    struct Indicator {
        enum class State { Off, Normal, High, Tripped } state = State::Normal;
        std::optional<double> lastHighWall;
        bool operator==(const Indicator&) const = default;
    };
    Indicator indicator() const;

private:
    bool _on = true;
    int _gpuThreshold = DEFAULT_GPU_TEMP;
    int _cpuThreshold = DEFAULT_CPU_TEMP;
    std::optional<FailsafeInstant> _lastHigh; // absent: no high reading recorded
    std::optional<double> _highSince;         // monotonic start of the run of high readings
    std::optional<ThermalMode> _remembered;
};
