// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Failsafe.h"
#include "FanSettings.h"
#include "PolicyNotice.h"
#include "SettingsStore.h"
#include "ThermalModes.h"

#include <QString>
#include <functional>
#include <optional>

class SettingsKey;

// The values the policy keeps between runs, in the per-user settings store: what is stored is
// read back only as plain text and numbers, and anything not understood keeps the default and
// is told with one line. Every write reaches the store at once; the first failure after a save
// that worked is told with one line and one notice.
class PolicySettings {
public:
    // How the settings tell what they found: a line, a notice.
    struct Teller {
        std::function<void(const QString&)> print;
        std::function<void(const PolicyNotice&)> notify;
    };
    PolicySettings(const QString& organization, const QString& application, Teller teller);

    // Where the store is kept, and why it is not used in this run (none when it is).
    QString fileName() const { return _store.fileName(); }
    const std::optional<QString>& unusable() const { return _store.unusable(); }
    // Says where the store is, and once that this run's saves fail when the store is unusable.
    void announce();

    static constexpr int BOOST_MAX = 120;
    static constexpr int DEFAULT_BOOST = BOOST_MAX / 2;
    // The values saved together; each loaded one that cannot be used is its default.
    struct Values {
        ThermalMode mode = ThermalMode::Balanced;
        int cpuBoost = DEFAULT_BOOST, gpuBoost = DEFAULT_BOOST;
        int cpuThreshold = Failsafe::DEFAULT_CPU_TEMP;
        int gpuThreshold = Failsafe::DEFAULT_GPU_TEMP;
        bool failsafeOn = true;
        // What each fan follows in Custom, its curve, and the curves' hysteresis and response.
        FanSettings fans = {};
        bool operator==(const Values&) const = default;
    };
    // unavailable says why this machine cannot have a mode: a stored one it lacks is Balanced.
    Values load(const std::function<std::optional<QString>(ThermalMode)>& unavailable) const;
    // Writes all of them when one differs from what the last save wrote.
    void save(const Values& values);

    // The modes that follow the power source; none keeps the mode as it is.
    std::optional<ThermalMode> powerSourceMode(bool onBattery) const;
    void setPowerSourceMode(bool onBattery, std::optional<ThermalMode> mode);

    // Whether closing the window minimizes it (true) or exits; none: ask.
    std::optional<bool> closeChoice() const;
    void setCloseChoice(bool minimize);

    // Whether the history is kept across restarts; on unless stored off.
    bool keepHistory() const;
    void setKeepHistory(bool keep);

    // Removes every key, the close choice included, at once.
    void clear();
    // The store itself, as read back.
    const SettingsStore& store() const { return _store; }
    // What a failed save left, tried once more (the process's end).
    void saveLeftovers() { _store.save(); }

private:
    std::optional<QString>
    storedText(const SettingsKey& key,
               const QString& instead = QStringLiteral("the default is used")) const;
    std::optional<bool> storedFlag(const SettingsKey& key, const QString& kept) const;
    FanSettings storedFans() const;
    void sync();

    mutable SettingsStore _store;
    Teller _tell;
    std::optional<Values> _saved; // what the last save wrote
    // A save has failed and none has worked since: the failure is not told again.
    bool _unsaved = false;
};
