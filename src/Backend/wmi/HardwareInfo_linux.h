// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "HardwareInfoSource.h"

#include <memory>
#include <string>

// Win32_Processor from /proc/cpuinfo and Win32_VideoController from the DRM devices in sysfs,
// read below the given root directory.
std::unique_ptr<HardwareInfoSource> linuxHardwareInfo(const std::string& root = "/");
