// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "StoredValue.h"

#include <QString>
#include <QVariant>
#include <optional>

class SettingsStore;

// A key of the per-user settings store. The members below are the only keys; each names its
// text in the store once.
class SettingsKey {
public:
    static const SettingsKey Mode;
    static const SettingsKey CPUFanSpeed;
    static const SettingsKey CPUThresholdTemp;
    static const SettingsKey GPUFanSpeed;
    static const SettingsKey GPUThresholdTemp;
    static const SettingsKey FailSafeIsOnFlag;
    static const SettingsKey MinimizeOnCloseFlag;
    // The modes that follow the power source: a mode name, or none for "keep as it is".
    static const SettingsKey BatteryMode;
    static const SettingsKey ChargerMode;
    // Whether the history is written to its file, to be kept across restarts.
    static const SettingsKey KeepHistoryFlag;

    // The key's text in the store, e.g. "app/fan/cpu/speed".
    QString text() const { return QString::fromLatin1(_text); }
    // The stored value, changes not yet saved included.
    StoredValue get(const SettingsStore& store) const;
    // Held by the store until its next save.
    void set(SettingsStore& store, const QVariant& value) const;

private:
    constexpr explicit SettingsKey(const char* text) : _text(text) {}
    const char* _text;
};

inline constexpr SettingsKey SettingsKey::Mode{"app/mode"};
inline constexpr SettingsKey SettingsKey::CPUFanSpeed{"app/fan/cpu/speed"};
inline constexpr SettingsKey SettingsKey::CPUThresholdTemp{"app/fan/cpu/threshold_temp"};
inline constexpr SettingsKey SettingsKey::GPUFanSpeed{"app/fan/gpu/speed"};
inline constexpr SettingsKey SettingsKey::GPUThresholdTemp{"app/fan/gpu/threshold_temp"};
inline constexpr SettingsKey SettingsKey::FailSafeIsOnFlag{"app/failsafe_is_on_flag"};
inline constexpr SettingsKey SettingsKey::MinimizeOnCloseFlag{"app/minimize_on_close_flag"};
inline constexpr SettingsKey SettingsKey::BatteryMode{"app/power/battery_mode"};
inline constexpr SettingsKey SettingsKey::ChargerMode{"app/power/charger_mode"};
inline constexpr SettingsKey SettingsKey::KeepHistoryFlag{"app/history/keep"};

// A stored flag, from the plain text of its value or nothing. Flags are written as booleans but
// come back as text, and a settings tool, a script or another program may have written a number
// or anything else: only a value that clearly says on or off counts, any letter case ("true",
// "1", "yes", "on"; "false", "0", "no", "off"). An absent or empty value is Absent; anything else
// is NotUnderstood, for which the caller keeps the flag's default and tells the value.
enum class StoredFlag { Absent, On, Off, NotUnderstood };
StoredFlag settingsFlag(const std::optional<QString>& stored);

// A stored value's text as a short line of printable text, quoted, for telling it: control
// characters escaped, and a long value cut after its start, with its length.
QString settingsValueText(const QString& stored);

// A stored whole number, or nothing when the value is absent or not a whole number. Numbers
// beyond the range of int are pinned to it, so the caller's own pinning still applies.
std::optional<int> settingsWholeNumber(const std::optional<QString>& stored);
