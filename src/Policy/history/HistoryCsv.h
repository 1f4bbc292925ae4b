// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "HistoryStore.h"

#include <QByteArray>

// The history as CSV for scripts and bug reports: a header line, then one row per record, oldest
// first, with its time in ISO 8601 (UTC, to the second) and empty fields for what is absent:
//
//   time,record,mode,origin,gpu_temperature,gpu_temperature_min,gpu_temperature_max,
//     gpu_fan_rpm,gpu_fan_rpm_min,gpu_fan_rpm_max,cpu_...,gpu_fan_boost,cpu_fan_boost
//
// record is "sample" (one tick's readings; no min or max), "minute" (a minute before the first
// kept sample: its time is the minute's start, the readings its means, with min and max; mode
// and boosts at its end) or an event's word ("mode" with the mode and its origin, "trip",
// "reset", "device-gone", "device-back"). Times at or after since (milliseconds since the epoch).
QByteArray historyCsv(const HistoryStore& store, qint64 since);

// The same CSV within maxBytes, for an answer of bounded size: the header and the newest rows
// that fit, whole lines only; when rows were left out, a last line says so ("# cut: 12 older rows
// left out to stay within 4096 bytes"). Below the header and that line's own size, nothing.
QByteArray boundedHistoryCsv(const QByteArray& csv, qsizetype maxBytes);
