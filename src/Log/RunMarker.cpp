// SPDX-License-Identifier: GPL-3.0-or-later
#include "RunMarker.h"

#include "Diagnostics.h"

#include <exception>
#include <memory>

namespace {

// Held until the process ends: the folder stays the one that was checked.
std::unique_ptr<LogFileAccess> marker;

} // namespace

std::optional<std::string> markRun(const std::string& name,
                                   const std::function<std::filesystem::path()>& folder) {
    try {
        auto access = std::make_unique<LogFileAccess>(folder(), name, "restart marker");
        // Opened, hence made when missing: only content tells a marker left by the last run.
        const bool leftBehind = access->openedSize() > 0;
        if (!leftBehind)
            access->append("Orvane runs; deleted when it ends by its own choice\n");
        marker = std::move(access);
        if (leftBehind)
            return RESTART_LINE;
        return std::nullopt;
    } catch (const std::exception& error) {
        return std::string("No restart marker, so a crash of this run goes untold at the next "
                           "start: ") +
               error.what();
    }
}

void unmarkRun() {
    if (!marker)
        return;
    try {
        marker->remove();
    } catch (const std::exception& error) {
        printDiagnostic(error.what());
    }
    marker.reset();
}
