// SPDX-License-Identifier: GPL-3.0-or-later
#include "TrayToolTip.h"

#include <QStringList>

QString trayToolTip(std::initializer_list<UnitReading> units, std::size_t fanCount,
                    const QString& mode) {
    QStringList parts;
    for (const UnitReading& unit : units) {
        if (unit.fanIdx >= fanCount)
            continue;
        parts << QStringLiteral("%1 %2, %3")
                     .arg(unit.name,
                          unit.temp ? QStringLiteral("%1 \u00B0C").arg(*unit.temp)
                                    : QStringLiteral("n/a"),
                          unit.rpm ? QStringLiteral("%1 RPM").arg(*unit.rpm)
                                   : QStringLiteral("fan n/a"));
    }
    parts << mode;
    return parts.join(QStringLiteral(" / "));
}
