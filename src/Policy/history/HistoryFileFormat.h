// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "HistoryTypes.h"

#include <QByteArray>
#include <QString>
#include <vector>

// The history's file: plain text, a header line naming the format and its version, then one line
// per minute and one per event, each kind oldest first, fields apart by one space, "-" for what is
// absent, every line ending with a newline:
//
//   orvane-history 1
//   minute MINUTE SAMPLES MODE BOOST... (TEMP_MIN TEMP_MEAN TEMP_MAX RPM_MIN RPM_MEAN RPM_MAX)...
//   event TIME KIND MODE ORIGIN
//
// MINUTE counts minutes since the epoch, TIME milliseconds; a boost and each group of six is per
// unit in HISTORY_UNIT_NAMES' order; TEMP_MEAN has one decimal; the words are historyWord's.
inline constexpr char HISTORY_FILE_HEADER[] = "orvane-history 1";

struct HistoryFileContent {
    std::vector<HistoryMinute> minutes;
    std::vector<HistoryEvent> events;
};

QByteArray historyFileText(const HistoryFileContent& content);

struct HistoryFileParse {
    HistoryFileContent content;
    QString problem; // why the text is no history file of this program's; empty when it is one
};
// Takes only what historyFileText writes: a line of any other form, a value out of its range, a
// minute or event out of order, more of them than a store keeps, or a last line without its
// newline (a write cut short) makes the whole text a problem.
HistoryFileParse parseHistoryFile(const QByteArray& text);
