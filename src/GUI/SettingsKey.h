#pragma once

#include <QString>
#include <QVariant>
#include <optional>

// The keys of the per-user settings store, in their order.
enum class SettingsKey {
    Mode,
    CPUFanSpeed,
    CPUThresholdTemp,
    GPUFanSpeed,
    GPUThresholdTemp,
    FailSafeIsOnFlag,
    MinimizeOnCloseFlag,
};

// The store's key text of a member, e.g. "app/fan/cpu/speed".
QString settingsKeyText(SettingsKey key);

// Flags are written as booleans but may come back as text: true exactly when the text is
// "true" in any letter case.
bool settingsFlag(const QVariant& stored);

// A stored whole number, or nothing when the value is absent or not a whole number. Numbers
// beyond the range of int are pinned to it, so the caller's own pinning still applies.
std::optional<int> settingsWholeNumber(const QVariant& stored);
