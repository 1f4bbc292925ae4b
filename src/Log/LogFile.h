// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "LogFileAccess.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

// The log file: one line per printed line, headed by its time in UTC. When a line would take
// the file past the cap, the file becomes LOG_PREVIOUS_NAME first (one previous file is kept).
// When the file was deleted or renamed from outside, the next line goes to a new file of the
// log's name, after MOVED_NOTE.
class LogFile {
public:
    static constexpr std::uint64_t DEFAULT_CAP_BYTES = 1024 * 1024;
    // A longer line is cut after this many bytes, at a character's start, and the cut is marked:
    // one huge value (a stored setting of megabytes) must not take the whole file.
    static constexpr std::size_t MAX_LINE_BYTES = 4096;
    static constexpr const char* LOG_FILE_NAME = "orvane.log";
    static constexpr const char* LOG_PREVIOUS_NAME = "orvane.log.1";
    static constexpr const char* MOVED_NOTE =
        "The log file was deleted or renamed from outside: the log goes on in a new file";

    // Opens the log in folder, appending to what it holds. Throws std::runtime_error.
    explicit LogFile(const std::filesystem::path& folder,
                     std::uint64_t capBytes = DEFAULT_CAP_BYTES);

    // Throws std::runtime_error when the file cannot be written or rotated.
    void append(std::string_view line);

private:
    LogFileAccess _access;
    std::uint64_t _capBytes;
    std::uint64_t _size;
};

// "2026-03-01T18:04:05.123Z line\n"; a line break inside line becomes a space, so that every
// line of the file starts with its time.
std::string timestampedLine(std::chrono::system_clock::time_point time, std::string_view line);
