// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

// An error raised by the platform (a failed WMI call); what() is the platform's own description.
struct PlatformError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A platform error with a longer account beside its one line: what was found and what to do
// next, for the box that ends the start.
struct ExplainedPlatformError : PlatformError {
    ExplainedPlatformError(const std::string& line, std::string account)
        : PlatformError(line), detail(std::move(account)) {}
    std::string detail;
};

// A platform error that the user can remedy; what() says how, in one line.
struct RemediablePlatformError : PlatformError {
    using PlatformError::PlatformError;
};
