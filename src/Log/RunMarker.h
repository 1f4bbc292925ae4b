// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "LogFileAccess.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

// Whether the last run ended without its exit path. The run that holds the single-instance lock
// keeps a small plain-text file beside the log until it ends by its own choice (endProcess); a
// marker found at the next start means that run died (a crash, a kill, the power gone) and the
// system, or the user, started the program again.

inline constexpr const char* RESTART_LINE =
    "Started again: the last run ended without its exit path";

// Marks this run in the folder that folder gives (asked here, so that its failure is told too);
// only the holder of the single-instance lock
// may, since another instance's marker is its own. Returns the line to print: RESTART_LINE when the
// last run left its marker, or why this run has none (the start goes on without it); nothing
// otherwise. The marker is written once, so a marker left behind is never rewritten, only kept.
std::optional<std::string>
markRun(const std::string& name, const std::function<std::filesystem::path()>& folder = logFolder);

// Deletes this run's marker, when markRun made or kept one; a marker that cannot be deleted is
// told in one line.
void unmarkRun();
