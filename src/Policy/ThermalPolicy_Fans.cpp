// SPDX-License-Identifier: GPL-3.0-or-later
// The policy's fans in Custom: each follows its slider or its curve, tick by tick.
#include "DOVOThermal.h"
#include "FirmwareInstance.h"
#include "PolicyFans.h"
#include "ThermalPolicy.h"

#include <QStringList>
#include <algorithm>
#include <utility>

// Turns each fan's choice of slider or curve into boost writes while the mode is Custom.
// setFanCurve() stores the choice and, in Custom, acts on it at once; followCurves() hands the
// last readings and the clock to each curve's control and writes a boost when the step asks for
// it. Another program's writes must pass onlyCurvesChanged() before onBoostsChangedFromOutside(),
// which leaves the rewrite to the next followCurves(). A fan on its curve has no boost in force
// until its control has ticked once.
std::optional<int> ThermalPolicy::boostInForce(FanUnit unit) const {
    if (followsCurve(unit))
        return control(unit).boost();
    return unit == FanUnit::GPU ? _gpuBoost : _cpuBoost;
}

void ThermalPolicy::setFanCurve(FanUnit unit, const std::optional<FanCurve>& curve, Origin origin) {
    if (_stopped)
        return;
    FanUnitSettings& fan = _fans.unit(unit);
    const FanUnitSettings before = fan;
    fan.follows = curve ? FanFollows::Curve : FanFollows::Slider;
    // Going back to the slider keeps the stored curve, so the fan can take it up again later.
    if (curve)
        fan.curve = *curve;
    if (fan == before)
        return;
    // This arms a write at the next tick even when only the choice changed: the control may
    // remember the very boost that the slider has since replaced in the firmware.
    control(unit).setCurve(fan.curve);
    valuesChanged();
    const QString what =
        curve ? QStringLiteral("%1 fan on the curve %2").arg(fanUnitLabel(unit), curve->text())
              : QStringLiteral("%1 fan on its slider").arg(fanUnitLabel(unit));
    if (origin != Origin::Click && _failsafe.holdsGMode()) {
        print(QStringLiteral("Requested: %1 once the fail-safe resets").arg(what));
    } else if (_mode == ThermalMode::Custom) {
        // followCurves() skips a fan on its slider, so the slider's boost has to be written
        // directly.
        if (curve)
            followCurves();
        else
            writeBoost(unit, unit == FanUnit::GPU ? _gpuBoost : _cpuBoost);
    }
    emit changed();
}

void ThermalPolicy::followCurves() {
    // Before the first reading a curve could only guess: the start's first tick sets it.
    if (_stopped || _mode != ThermalMode::Custom || !_sensorsRead)
        return;
    for (const FanUnit unit : FAN_UNITS) {
        if (!followsCurve(unit))
            continue;
        const std::optional<int> temperature =
            unit == FanUnit::GPU ? _readings.gpuTemp : _readings.cpuTemp;
        // The tick must run even when it leads to no write, since it also times the wait before a
        // fall.
        const FanCurveControl::Step step = control(unit).tick(temperature, _clock().monotonic);
        if (step.readingLost)
            print(QStringLiteral("No %1 temperature: its fan keeps the boost %2")
                      .arg(fanUnitLabel(unit))
                      .arg(step.boost));
        if (step.needsWrite)
            writeBoost(unit, step.boost);
    }
}

std::optional<FanUnit> ThermalPolicy::unitOfFanId(int fanId) const {
    const std::vector<int>& ids = _dovo.fanIds();
    // The index is checked against the list first; a unit whose index lies past its end matches no
    // id.
    for (const FanUnit unit : FAN_UNITS)
        if (policyFanIdx(unit) < ids.size() && ids[policyFanIdx(unit)] == fanId)
            return unit;
    return std::nullopt;
}

bool ThermalPolicy::onlyCurvesChanged(const FirmwareNews& news) const {
    // An empty list has to be refused here, because all_of over no fans is true.
    if (!news.changedFromOutside || news.changedMoreThanBoosts || news.boostChangedFanIds.empty() ||
        _mode != ThermalMode::Custom)
        return false;
    return std::all_of(news.boostChangedFanIds.begin(), news.boostChangedFanIds.end(),
                       [this](int id) {
                           const auto unit = unitOfFanId(id);
                           return unit && followsCurve(*unit);
                       });
}

// Only boosts of fans on their curves changed: the curve holds over another program's write,
// which is undone at this tick and told once for as long as the writes go on.
void ThermalPolicy::onBoostsChangedFromOutside(const FirmwareNews& news) {
    QStringList units;
    for (const int id : news.boostChangedFanIds) {
        // Dereferenced unchecked: onlyCurvesChanged() must have found a unit for every id, and a
        // text in changedFromOutside.
        const FanUnit unit = *unitOfFanId(id);
        control(unit).applyAgain();
        units << fanUnitLabel(unit);
    }
    if (std::exchange(_curveOverriddenTold, true))
        return;
    print(QStringLiteral("Firmware changed by another program: %1 in Custom (%2 fan curve "
                         "written again)")
              .arg(QString::fromStdString(*news.changedFromOutside), units.join(u'/')));
}
