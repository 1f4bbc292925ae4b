// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

// A write to a kernel attribute failed with ERROR (an errno): throws PlatformError. Without the
// right to write, the error says what to do, and that line is printed once per file.
[[noreturn]] void throwWriteFailure(const std::string& path, int error);
