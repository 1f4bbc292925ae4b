// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QtGlobal>
#include <array>
#include <optional>

// What the history keeps, as its callers give and get it. Times are wall times in milliseconds
// since the epoch (UTC), as the caller read them.

// The units watched, each with its fan, in this order everywhere: the GPU's, then the CPU's.
inline constexpr int HISTORY_UNITS = 2;
inline constexpr std::array<const char*, HISTORY_UNITS> HISTORY_UNIT_NAMES{"gpu", "cpu"};

// The mode in force; Unknown before the first is applied.
enum class HistoryMode : quint8 { Unknown, Balanced, GMode, Custom };

struct HistoryReading {
    std::optional<int> temperature; // degrees Celsius
    std::optional<int> fanRpm;
};

// One tick's readings and what was in force.
struct HistorySample {
    qint64 time = 0;
    std::array<HistoryReading, HISTORY_UNITS> units{};
    HistoryMode mode = HistoryMode::Unknown;
    std::array<std::optional<int>, HISTORY_UNITS> boost{}; // percent, per fan in unit order
};

// The smallest, mean and largest of a minute's readings of one kind.
struct HistoryRange {
    int minimum = 0;
    double mean = 0; // to a tenth for temperatures, whole for fan speeds
    int maximum = 0;
    bool operator==(const HistoryRange&) const = default;
};

struct HistoryMinuteReading {
    std::optional<HistoryRange> temperature; // absent when no sample of the minute had one
    std::optional<HistoryRange> fanRpm;
    bool operator==(const HistoryMinuteReading&) const = default;
};

// One minute that had samples.
struct HistoryMinute {
    qint64 minute = 0; // minutes since the epoch: it began at minute * 60000 ms
    int samples = 0;
    std::array<HistoryMinuteReading, HISTORY_UNITS> units{};
    HistoryMode mode = HistoryMode::Unknown;               // at its last sample
    std::array<std::optional<int>, HISTORY_UNITS> boost{}; // at its last sample
    bool operator==(const HistoryMinute&) const = default;
};

enum class HistoryEventKind : quint8 {
    ModeChanged,
    FailSafeTripped,
    FailSafeReset,
    DeviceGone,
    DeviceBack,
};

// What made a mode change.
enum class HistoryOrigin : quint8 {
    None, // not a mode change
    Start,
    Click,
    GKey,
    Client,
    PowerSource,
    Resume,
    FailSafe,
    Exit,
};

struct HistoryEvent {
    qint64 time = 0;
    HistoryEventKind kind = HistoryEventKind::ModeChanged;
    HistoryMode mode = HistoryMode::Unknown; // the mode changed to
    HistoryOrigin origin = HistoryOrigin::None;
    bool operator==(const HistoryEvent&) const = default;
};

// The words of the file and the CSV ("g-mode", "fail-safe", "trip"); "" for HistoryMode::Unknown
// and HistoryOrigin::None. The parsers take only these words.
QString historyWord(HistoryMode mode);
QString historyWord(HistoryOrigin origin);
QString historyWord(HistoryEventKind kind);
std::optional<HistoryMode> historyModeFromWord(const QString& word);
std::optional<HistoryOrigin> historyOriginFromWord(const QString& word);
std::optional<HistoryEventKind> historyEventKindFromWord(const QString& word);
