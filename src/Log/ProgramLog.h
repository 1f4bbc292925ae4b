// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>

// From now on every printed line also goes to the log file in logFolder(), a line's repeats
// within a few seconds as one count (LineRepeats.h). The log is never a
// reason to fail: when it cannot be opened, the result is the line that says so (for the caller
// to print once the program's first line is out) and lines go to stdout only; when it fails
// later (a full disk, the file-size limit, which then fails the write instead of ending the
// program), one line says so and the copies stop.
std::optional<std::string> startProgramLog();
