// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <cstddef>
#include <map>
#include <optional>
#include <vector>

// One unit's readings for the tray icon's tool-tip.
struct UnitReading {
    QString name;
    std::size_t fanIdx;
    std::optional<int> temp, rpm;
    bool operator==(const UnitReading&) const = default;
};

// The fan speed the tool-tip shows for a reading, given the one it shows now (none at first):
// the reading to the nearest TOOL_TIP_RPM_STEP, kept while the reading stays within
// TOOL_TIP_RPM_KEEP of it. A fan's speed drifts a little at almost every tick, and each new
// tool-tip makes a StatusNotifierItem host read the whole item again, icon images and all.
// A stopped fan (0) is shown as stopped, a turning one never as stopped.
inline constexpr int TOOL_TIP_RPM_STEP = 100;
inline constexpr int TOOL_TIP_RPM_KEEP = 75;
int toolTipRpm(std::optional<int> shown, int reading);

// The tray icon's tool-tip across ticks, "GPU 63 °C, ≈3400 RPM / CPU 60 °C, ≈3100 RPM /
// Balanced": the units the machine has (a fan index below fanCount), then the mode; an unread
// value is "n/a". Each fan's speed is shown as toolTipRpm gives it, marked as rounded unless 0.
class TrayToolTip {
public:
    // True when the text changed. The text is made again only when a number it shows, a unit or
    // the mode changed: the tick calls this with the same readings almost every time.
    bool update(std::vector<UnitReading> units, std::size_t fanCount, const QString& mode);
    const QString& text() const { return _text; }

private:
    QString _text;
    std::map<std::size_t, int> _shownRpm; // by fan index; none while unread
    std::vector<UnitReading> _shownUnits; // what _text shows, the speeds as shown
    QString _shownMode;
};
