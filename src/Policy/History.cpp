// SPDX-License-Identifier: GPL-3.0-or-later
#include "History.h"

#include "Diagnostics.h"

#include <cmath>

namespace {

// Turns the policy's signals into the samples and events of the history store, and moves that
// store to and from its file. Ticks become samples; mode changes, fail-safe steps and device
// changes become events, stamped with the policy's clock. load() comes before the first tick,
// since it sets the switch and the start of the minute that the periodic save counts from. The
// file is touched only while the history is kept and there is a folder for it.
HistoryMode historyMode(ThermalMode mode) {
    switch (mode) {
    case ThermalMode::Balanced:
        return HistoryMode::Balanced;
    case ThermalMode::G_Mode:
        return HistoryMode::GMode;
    case ThermalMode::Custom:
        return HistoryMode::Custom;
    }
    return HistoryMode::Unknown;
}

HistoryOrigin historyOrigin(ThermalPolicy::Cause cause) {
    using Cause = ThermalPolicy::Cause;
    switch (cause) {
    case Cause::Start:
        return HistoryOrigin::Start;
    // Restoring the defaults is the user's act in the menu, so it is recorded as a click.
    case Cause::Defaults: // the tray menu's Restore Default
    case Cause::Click:
        return HistoryOrigin::Click;
    case Cause::Client:
        return HistoryOrigin::Client;
    case Cause::PowerSource:
        return HistoryOrigin::PowerSource;
    case Cause::GKey:
        return HistoryOrigin::GKey;
    case Cause::Resume:
        return HistoryOrigin::Resume;
    case Cause::Failsafe:
        return HistoryOrigin::FailSafe;
    case Cause::Exit:
        return HistoryOrigin::Exit;
    }
    return HistoryOrigin::None;
}

} // namespace

History::History(ThermalPolicy& policy, std::optional<std::filesystem::path> folder)
    : _policy(policy) {
    if (folder)
        _file.emplace(std::move(*folder));
    connect(&_policy, &ThermalPolicy::ticked, this, &History::recordTick);
    connect(&_policy, &ThermalPolicy::modeSelected, this,
            [this](ThermalMode, ThermalPolicy::Cause cause) {
                // The mode the signal carries is not used: recordEvent() asks the policy for the
                // one in force.
                recordEvent(HistoryEventKind::ModeChanged, historyOrigin(cause));
            });
    connect(&_policy, &ThermalPolicy::failsafeStepped, this, [this](bool tripped) {
        recordEvent(tripped ? HistoryEventKind::FailSafeTripped : HistoryEventKind::FailSafeReset);
    });
    connect(&_policy, &ThermalPolicy::deviceChanged, this, [this](bool there) {
        recordEvent(there ? HistoryEventKind::DeviceBack : HistoryEventKind::DeviceGone);
    });
}

qint64 History::now() const {
    // Rounded to the nearest millisecond: a wall time of 12.3456 s gives 12346.
    return std::llround(_policy.now().wall * 1000);
}

void History::load() {
    _kept = _policy.settings().keepHistory();
    // Left at its initial 0, the first tick could already count a minute as passed and save.
    _lastSave = _policy.now().monotonic;
    if (_kept && _file)
        print(_file->load(_store));
}

void History::save() {
    if (_kept && _file)
        print(_file->save(_store));
}

void History::setKept(bool kept) {
    if (kept == _kept)
        return;
    _kept = kept;
    _policy.settings().setKeepHistory(kept);
    printDiagnostic(kept ? "History kept across restarts" : "History not kept: nothing written");
}

void History::reloadSwitch() {
    _kept = _policy.settings().keepHistory();
}

void History::recordTick(const Readings& readings) {
    // A tick's sample follows the events the tick made (a trip and its mode), though the clock
    // may not have moved since.
    const qint64 time = now();
    // An event and a tick both at 5000 ms give a sample at 5001, which keeps the event before it.
    HistorySample sample{
        .time = time == _lastEvent ? time + 1 : time,
        .units = {{{readings.gpuTemp, readings.gpuRpm}, {readings.cpuTemp, readings.cpuRpm}}},
        .mode = historyMode(_policy.mode())};
    // A fan on its curve runs at the curve's boost, not its slider's.
    if (_policy.mode() == ThermalMode::Custom)
        sample.boost = {_policy.boostInForce(FanUnit::GPU), _policy.boostInForce(FanUnit::CPU)};
    _store.record(sample);

    const double monotonic = _policy.now().monotonic;
    if (monotonic - _lastSave >= SAVE_EVERY_SEC) {
        // Moves on even when save() writes nothing, so a history switched on between two saves
        // waits only for the rest of the current minute.
        _lastSave = monotonic;
        save();
    }
}

void History::recordEvent(HistoryEventKind kind, HistoryOrigin origin) {
    // Remembered for recordTick(), which compares its own time with it.
    _lastEvent = now();
    _store.recordEvent(
        {.time = _lastEvent,
         .kind = kind,
         .mode = historyMode(_policy.mode()),
         .origin = kind == HistoryEventKind::ModeChanged ? origin : HistoryOrigin::None});
}

void History::print(const std::optional<QString>& line) const {
    if (line)
        printDiagnostic(line->toStdString());
}
