// SPDX-License-Identifier: GPL-3.0-or-later
#include "WriteFailure.h"

#include "Diagnostics.h"
#include "PlatformError.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>

namespace {

// The group that the installed udev rule and tmpfiles entry give write access.
constexpr const char* RIGHTS_GROUP = "orvane";

} // namespace

void throwWriteFailure(const std::string& path, int error) {
    if (error != EACCES && error != EPERM) {
        throw PlatformError("Cannot write " + path + ": " + std::strerror(error));
    }
    const std::string advice =
        "No right to write " + path + ": join the group " + RIGHTS_GROUP + " (sudo adduser $USER " +
        RIGHTS_GROUP +
        ") and log in again; without that group, install the udev rule and tmpfiles entry "
        "that come with Orvane (man orvane, FILES)";
    // A slider moved again and again would repeat it on every write.
    static std::mutex mutex;
    static std::set<std::string> told;
    bool first = false;
    {
        std::lock_guard lock(mutex);
        first = told.insert(path).second;
    }
    if (first) {
        printDiagnostic(advice);
    }
    throw RemediablePlatformError(advice);
}
