// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "HistoryFile.h"
#include "HistoryStore.h"
#include "ThermalPolicy.h"

#include <QObject>
#include <filesystem>
#include <limits>
#include <optional>

// What the machine did, recorded beside the policy from its signals: each tick's readings with the
// mode and boosts in force, the mode changes with what made them, the fail-safe's trips and
// resets, the fan device gone and back, each at the time of the policy's clock. While the history
// is kept (the stored switch, on by default) the day's minutes and events are read from their
// file at the start and written to it at most once a minute and at the exit; while it is not,
// nothing is read or written, and this run's history stays in memory for the view and the
// clients.
class History : public QObject {
    Q_OBJECT

public:
    static constexpr double SAVE_EVERY_SEC = 60;

    // folder: where the file is kept; none when there is no such folder (the line saying so is
    // the log's).
    History(ThermalPolicy& policy, std::optional<std::filesystem::path> folder);

    const HistoryStore& store() const { return _store; }
    // The policy's clock as the store's wall time, in milliseconds since the epoch.
    qint64 now() const;

    // Reads the switch, and while the history is kept the file into the store: once, after the
    // policy's announcement and before its start.
    void load();
    // Writes the store to its file now (the exit path).
    void save();

    bool kept() const { return _kept; }
    // Stored at once; switched on, the next write is at most a minute away.
    void setKept(bool kept);
    // The switch as stored, once the stored values were removed.
    void reloadSwitch();

private:
    void recordTick(const Readings& readings);
    void recordEvent(HistoryEventKind kind, HistoryOrigin origin = HistoryOrigin::None);
    void print(const std::optional<QString>& line) const;

    ThermalPolicy& _policy;
    HistoryStore _store{ThermalPolicy::TICK_MS};
    std::optional<HistoryFile> _file; // none: no folder to keep it in
    bool _kept = false;
    double _lastSave = 0; // monotonic
    qint64 _lastEvent = std::numeric_limits<qint64>::min();
};
