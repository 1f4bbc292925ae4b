// SPDX-License-Identifier: GPL-3.0-or-later
#include "LogFile.h"

#include <cstdio>

namespace {

// Stamps lines with the time, writes them to the log and rotates it before a line would pass the
// cap. append first makes sure that the file still has its name, then cuts and stamps the line,
// and only then compares sizes. _size is taken from the file at each opening and then raised by
// what this object writes.
std::string cutToTheCap(std::string_view line) {
    if (line.size() <= LogFile::MAX_LINE_BYTES)
        return std::string(line);
    std::size_t end = LogFile::MAX_LINE_BYTES;
    // line[end] is the first byte left out. If a three-byte character starts at 4095, end goes
    // from 4096 to 4095 and the whole character is dropped.
    while (end > 0 && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80)
        --end; // a UTF-8 continuation byte: the character starts before it
    return std::string(line.substr(0, end)) + " [cut: " + std::to_string(line.size() - end) +
           " more bytes]";
}

} // namespace

// _size reads _access, which therefore has to be declared before it.
LogFile::LogFile(const std::filesystem::path& folder, std::uint64_t capBytes)
    : _access(folder, LOG_FILE_NAME), _capBytes(capBytes), _size(_access.openedSize()) {}

void LogFile::append(std::string_view line) {
    const auto now = std::chrono::system_clock::now();
    if (!_access.stillNamed()) {
        // Lines written to a file that nobody can find any more would be lost.
        _access.reopen();
        _size = _access.openedSize();
        const std::string note = timestampedLine(now, MOVED_NOTE);
        _access.append(note);
        _size += note.size();
    }
    const std::string text = timestampedLine(now, cutToTheCap(line));
    // An empty file is not rotated, as that would gain no room: a text longer than the cap is
    // written whole.
    if (_size > 0 && _size + text.size() > _capBytes) {
        _access.rotate(LOG_PREVIOUS_NAME);
        _size = _access.openedSize();
    }
    _access.append(text);
    _size += text.size();
}

std::string timestampedLine(std::chrono::system_clock::time_point time, std::string_view line) {
    using namespace std::chrono;
    // Rounded down here and for the day, so the time of day is not negative even before 1970.
    const auto milliseconds = floor<std::chrono::milliseconds>(time);
    const auto day = floor<days>(milliseconds);
    const year_month_day date(day);
    const hh_mm_ss clock(milliseconds - day);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ ", int(date.year()),
                  unsigned(date.month()), unsigned(date.day()), int(clock.hours().count()),
                  int(clock.minutes().count()), int(clock.seconds().count()),
                  int(clock.subseconds().count()));
    std::string text(stamp);
    for (const char c : line)
        text += c == '\n' || c == '\r' ? ' ' : c;
    text += '\n';
    return text;
}
