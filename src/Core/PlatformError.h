// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <stdexcept>

// An error raised by the platform (a failed WMI call); what() is the platform's own description.
struct PlatformError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A platform error that the user can remedy; what() says how, in one line.
struct RemediablePlatformError : PlatformError {
    using PlatformError::PlatformError;
};
