// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <cstddef>
#include <initializer_list>
#include <optional>

// One unit's readings for the tray icon's tool-tip.
struct UnitReading {
    QString name;
    std::size_t fanIdx;
    std::optional<int> temp, rpm;
};

// "GPU 63 °C, 3431 RPM / CPU 60 °C, 3080 RPM / Balanced": the units the machine has (a fan index
// below fanCount), then the mode; an unread value is "n/a".
QString trayToolTip(std::initializer_list<UnitReading> units, std::size_t fanCount,
                    const QString& mode);
