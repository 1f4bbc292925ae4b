// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <windows.h>

// A top-level window that is never shown and lives as long as the process: Windows sends its
// broadcasts (power, session) to top-level windows, not to message-only ones, and other
// programs find it by its class. False when it could not be made (GetLastError says why).
bool createHiddenWindow(const wchar_t* className, WNDPROC procedure);
