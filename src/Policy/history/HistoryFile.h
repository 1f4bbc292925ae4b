// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "HistoryStore.h"

#include <QString>
#include <filesystem>
#include <optional>

// The per-minute history and its events across restarts, in history.txt in the user's state
// folder (the log's), in HistoryFileFormat's plain text. When to write (at most once a minute,
// and at exit) is the caller's choice. A file that cannot be read, is larger than MAX_BYTES, is
// malformed or is not this program's (another program's file, a link, a file of another user's)
// is renamed to history.txt.bad, replacing an older one, and a new history begins.
class HistoryFile {
public:
    static constexpr char FILE_NAME[] = "history.txt";
    static constexpr char ASIDE_NAME[] = "history.txt.bad";
    // Well above a full day's minutes and the events kept, at their widest (about 240 KB).
    static constexpr qint64 MAX_BYTES = 512 * 1024;

    explicit HistoryFile(std::filesystem::path folder);

    // Restores what the file kept into store, which has recorded nothing yet. Returns the line to
    // print when the file was set aside or could not be read.
    std::optional<QString> load(HistoryStore& store);
    // Writes the store's minutes and events in place of the file, whole or not at all. Returns
    // the line to print for the first failure of a run of them; a later success ends the run.
    // Nothing in the store is lost either way.
    std::optional<QString> save(const HistoryStore& store);

private:
    std::filesystem::path _folder;
    bool _failing = false;
};
