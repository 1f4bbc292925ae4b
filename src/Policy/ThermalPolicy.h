// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Failsafe.h"
#include "FailsafeClock.h"
#include "FanCurveControl.h"
#include "FanSettings.h"
#include "PolicyNotice.h"
#include "PolicySettings.h"
#include "Readings.h"
#include "ThermalModes.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <array>
#include <cstddef>
#include <optional>

class DOVOThermal;
struct FirmwareNews;

// The thermal policy: the mode in force and the fans' boosts, the G key's toggle memory, the
// fail-safe, what another program does to the firmware, the modes that follow the power source,
// and the values kept between runs. Every control is a client of it: each request names where
// it comes from, and the lines and notices follow from that here. It applies modes and boosts
// through the facade and tells its observers through its signals. It needs an event loop only
// for its tick's timer.
class ThermalPolicy : public QObject {
    Q_OBJECT

public:
    // Who asks for a mode. A click is the user's choice in the window, shown there already; a
    // client's or the power source's may come while the user does not look, so a change is
    // announced. The G key, the fail-safe and a resume have requests of their own.
    enum class Origin { Click, Client, PowerSource };
    // What made the policy select a mode, for a record of what the machine did: the start (and
    // the defaults restored), a request's origin, the G key, a resume (the mode applied again),
    // the fail-safe's trip or reset, the exit path.
    enum class Cause { Start, Defaults, Click, Client, PowerSource, GKey, Resume, Failsafe, Exit };

    static constexpr int TICK_MS = 1000;
    // A tool that keeps changing the firmware's mode is told of at most once in this time.
    static constexpr int OUTSIDE_CHANGE_TOLD_EVERY_SEC = 60;

    // The settings store is ORGANIZATION's APPLICATION.
    ThermalPolicy(DOVOThermal& dovo, const QString& organization, const QString& application,
                  FailsafeClock clock = &programClock);

    // The start, in two steps, so that a start in the tray can show its icon in between. The
    // first says where the settings are and what the firmware's discovery left unwatched; the
    // second applies Balanced and then the stored values, reads the sensors once and starts the
    // tick.
    void announce();
    void start();
    // No firmware write any more, no tick: the program is ending. Requests then do nothing.
    void stop();
    bool stopped() const { return _stopped; }

    // The mode in force, as the firmware was last told.
    ThermalMode mode() const { return _mode; }
    int gpuBoost() const { return _gpuBoost; }
    int cpuBoost() const { return _cpuBoost; }
    // What each fan follows in Custom and the curve it keeps, as stored.
    const FanSettings& fanSettings() const { return _fans; }
    // The boost UNIT's fan has in Custom: its slider's, or what its curve set last (none before
    // the curve's first tick).
    std::optional<int> boostInForce(FanUnit unit) const;
    const Failsafe& failsafe() const { return _failsafe; }
    const Readings& readings() const { return _readings; }
    // The clock the fail-safe runs on, read now: a record's times come from it too.
    FailsafeInstant now() const { return _clock(); }
    // What another program left the firmware in, until a mode is chosen here.
    const std::optional<QString>& firmwareNow() const { return _firmwareNow; }
    // Why this machine cannot have the mode (Custom where no fan can be boosted); none where it
    // can.
    std::optional<QString> unavailable(ThermalMode mode) const;
    // The mode chosen for the power source; none: keep the mode as it is.
    const std::optional<ThermalMode>& powerSourceMode(bool onBattery) const {
        return onBattery ? _batteryMode : _chargerMode;
    }
    // Once a mode follows the power source, whoever runs the policy watches it and calls
    // powerSourceIs.
    bool followsPowerSource() const { return _batteryMode || _chargerMode; }
    PolicySettings& settings() { return _settings; }
    // The hardware's name for the unit of a fan position; none when the platform knows none or
    // the query fails.
    std::optional<QString> unitName(std::size_t fanIdx) const;
    // How many fan positions the machine has (a one-fan laptop has no GPU position).
    std::size_t fanCount() const;

    // A mode asked for. From a client or the power source, while the fail-safe holds G mode it
    // is the mode the reset restores instead (G mode itself: nothing to restore); a mode the
    // machine lacks is refused from the power source and never reaches here from elsewhere.
    void choose(ThermalMode mode, Origin origin);
    // The G key: G mode, or back to the mode it left.
    void pressGKey();
    // The mode the G key's toggle leads to from the mode shown (FROM): a client's toggle asks
    // for that mode, and the G key's memory is what it left.
    ThermalMode toggleTarget(ThermalMode from);
    // The fans' boosts, written at once in Custom.
    void setBoosts(int gpu, int cpu);
    // UNIT's fan follows CURVE in Custom from now on, or its slider again (none); stored with the
    // other values. In Custom its boost is written at once; while the fail-safe holds G mode a
    // client's curve takes effect with the reset's Custom.
    void setFanCurve(FanUnit unit, const std::optional<FanCurve>& curve, Origin origin);
    void setGpuThreshold(int temp);
    void setCpuThreshold(int temp);
    void setFailsafeOn(bool on);
    // The mode for a power source, stored at once; a choice for the source in force takes effect
    // at once.
    void setPowerSourceMode(bool onBattery, std::optional<ThermalMode> mode);
    void powerSourceIs(bool onBattery);
    // After a resume from sleep the firmware's mode is not to be trusted: the mode in force (in
    // Custom with both boosts) is applied once more, with a line and no notice, and the
    // fail-safe's trigger delay starts anew.
    void resumed();
    // The exit path's part: the firmware is left in Balanced, written again whatever the policy
    // believes, as another program may have changed it; a change of mode is announced.
    void leaveBalanced();
    // Every stored value removed, then the defaults loaded and applied.
    void restoreDefaults();
    // Reads the sensors once, runs the fail-safe, publishes the readings and saves what changed.
    void tick();

signals:
    // Each diagnostic line, once printed.
    void printed(const QString& line);
    void noticed(const PolicyNotice& notice);
    // What a view shows besides the readings changed: the mode, the boosts, the thresholds, the
    // fail-safe's state or what the firmware holds now.
    void changed();
    // Each tick's readings, once the fail-safe has seen them and before the values that changed
    // are saved: the one subscription for whatever runs every tick (the window's panels, the tray
    // icon and tool-tip, the control service; a fan curve or a history). Receivers run on the
    // policy's thread in the order they connected; one that writes the firmware does so through
    // the policy's own requests.
    void ticked(const Readings& readings);
    // The firmware refused a mode other than G mode: the policy is stopped, and the program
    // ends with this message.
    void refused(const QString& message, const QString& detail);
    // A mode follows the power source now (followsPowerSource()).
    void powerSourceFollowed();
    // The mode in force was selected, and applied unless the policy stopped: also when it was in
    // force already at the start, a resume or the exit.
    void modeSelected(ThermalMode mode, ThermalPolicy::Cause cause);
    // The fail-safe tripped (true) or reset (false), before the mode it selects.
    void failsafeStepped(bool tripped);
    // The fan device went (false) or came back (true); told already as a notice.
    void deviceChanged(bool there);

private:
    void print(const QString& line);
    void notify(const PolicyNotice& notice);
    // The current mode's notice: the fail-safe's form a lasting series of their own.
    void noticeMode(bool failsafe = false);
    // Makes MODE the one in force, applying it when it changes.
    void select(ThermalMode mode, Cause cause);
    // Tells the firmware the mode in force (and in Custom the boosts).
    void apply();
    void writeBoosts();
    void writeBoost(FanUnit unit, int speed);
    // Runs the curve of each fan that follows one on the last readings, writing what changed
    // (Custom only, once the sensors were read).
    void followCurves();
    // Another program wrote only boosts of fans that follow their curves, in Custom.
    bool onlyCurvesChanged(const FirmwareNews& news) const;
    void onBoostsChangedFromOutside(const FirmwareNews& news);
    std::optional<FanUnit> unitOfFanId(int fanId) const;
    FanCurveControl& control(FanUnit unit) { return _curves[static_cast<std::size_t>(unit)]; }
    const FanCurveControl& control(FanUnit unit) const {
        return _curves[static_cast<std::size_t>(unit)];
    }
    bool followsCurve(FanUnit unit) const { return _fans.unit(unit).follows == FanFollows::Curve; }
    // While the fail-safe holds G mode, MODE (asked for BY, for the line) becomes what its reset
    // restores. Returns whether the fail-safe took it.
    bool chooseForTheFailsafeReset(ThermalMode mode, const QString& by);
    void onFirmwareChangedFromOutside(const QString& holds);
    void load(Cause cause);
    PolicySettings::Values values() const;
    void valuesChanged();

    DOVOThermal& _dovo;
    FailsafeClock _clock;
    PolicySettings _settings;
    QTimer _timer;
    Failsafe _failsafe;
    ThermalMode _mode = ThermalMode::Balanced;
    int _gpuBoost = 0, _cpuBoost = 0;
    FanSettings _fans;
    // Indexed by FanUnit.
    std::array<FanCurveControl, 2> _curves{FanCurveControl(FanCurve::defaultCurve()),
                                           FanCurveControl(FanCurve::defaultCurve())};
    bool _sensorsRead = false;            // the first tick has read them
    bool _curveOverriddenTold = false;    // this run of outside boost writes on a curve is told
    std::optional<ThermalMode> _gKeyLeft; // the mode the G key left for G mode
    Readings _readings;
    std::optional<QString> _firmwareNow;
    std::optional<double> _outsideChangeToldAt; // monotonic
    std::optional<ThermalMode> _batteryMode, _chargerMode;
    std::optional<bool> _onBattery; // unknown until told
    bool _valuesChanged = true;     // the first tick saves
    bool _stopped = false;
};
