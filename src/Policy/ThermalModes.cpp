// SPDX-License-Identifier: GPL-3.0-or-later
#include "ThermalModes.h"

// The wrapper owns the names; a mode it has none for gives a null string.
QString modeName(ThermalMode mode) {
    const auto name = DOVOWmiWrapper::modeName(mode);
    return name ? QString::fromLatin1(name->data(), static_cast<qsizetype>(name->size()))
                : QString();
}

std::optional<ThermalMode> modeNamed(const QString& name) {
    // Searching through modeName keeps both directions in step; the label "G mode" finds nothing.
    for (const ThermalMode mode : THERMAL_MODES)
        if (modeName(mode) == name)
            return mode;
    return std::nullopt;
}

QString modeLabel(ThermalMode mode) {
    switch (mode) {
    case ThermalMode::Balanced:
        return QStringLiteral("Balanced");
    case ThermalMode::G_Mode:
        return QStringLiteral("G mode");
    case ThermalMode::Custom:
        return QStringLiteral("Custom");
    }
    // With no default label above, compilers can warn about an unlabelled new mode.
    return {};
}
