// SPDX-License-Identifier: GPL-3.0-or-later
#include "TrayToolTip.h"

#include <QStringList>
#include <cstdlib>

namespace {

// Builds the tool-tip from steadied speeds: update replaces each rpm with what toolTipRpm gives
// for the value remembered for that fan, drops units without a fan, then compares units and mode
// with the last ones. Only a difference there reaches toolTipText, and only a changed text returns
// true.
QString toolTipText(const std::vector<UnitReading>& units, std::size_t fanCount,
                    const QString& mode) {
    QStringList parts;
    for (const UnitReading& unit : units) {
        if (unit.fanIdx >= fanCount)
            continue;
        QString speed = QStringLiteral("fan n/a");
        if (unit.rpm)
            speed = QStringLiteral("%1%2 RPM")
                        .arg(*unit.rpm ? QStringLiteral("\u2248") : QString())
                        .arg(*unit.rpm);
        parts << QStringLiteral("%1 %2, %3")
                     .arg(unit.name,
                          unit.temp ? QStringLiteral("%1 \u00B0C").arg(*unit.temp)
                                    : QStringLiteral("n/a"),
                          speed);
    }
    parts << mode;
    return parts.join(QStringLiteral(" / "));
}

} // namespace

int toolTipRpm(std::optional<int> shown, int reading) {
    if (reading == 0)
        return 0;
    // The band is wider than half a step, so a speed near a rounding boundary does not flicker:
    // with 3400 shown, 3475 stays 3400 and 3476 becomes 3500. A shown 0 is not kept, or a fan
    // starting at 60 would read as stopped.
    if (shown && *shown != 0 && std::abs(reading - *shown) <= TOOL_TIP_RPM_KEEP)
        return *shown;
    const int half = TOOL_TIP_RPM_STEP / 2;
    // Half-way rounds away from zero; division truncates towards it.
    const int rounded =
        (reading + (reading > 0 ? half : -half)) / TOOL_TIP_RPM_STEP * TOOL_TIP_RPM_STEP;
    // A reading of 30 rounds to 0, so it is shown as 100 instead.
    if (rounded == 0)
        return reading > 0 ? TOOL_TIP_RPM_STEP : -TOOL_TIP_RPM_STEP;
    return rounded;
}

bool TrayToolTip::update(std::vector<UnitReading> units, std::size_t fanCount,
                         const QString& mode) {
    for (UnitReading& unit : units) {
        if (!unit.rpm) {
            // Forgotten, so the next reading is rounded afresh.
            _shownRpm.erase(unit.fanIdx);
            continue;
        }
        const auto previous = _shownRpm.find(unit.fanIdx);
        unit.rpm = _shownRpm[unit.fanIdx] =
            toolTipRpm(previous == _shownRpm.end() ? std::nullopt : std::optional(previous->second),
                       *unit.rpm);
    }
    std::erase_if(units, [fanCount](const UnitReading& unit) { return unit.fanIdx >= fanCount; });
    if (units == _shownUnits && mode == _shownMode)
        return false;
    QString text = toolTipText(units, fanCount, mode);
    _shownUnits = std::move(units);
    _shownMode = mode;
    if (text == _text)
        return false;
    _text = text;
    return true;
}
