// SPDX-License-Identifier: GPL-3.0-or-later
#include "HiddenWindow_win.h"

// Registers className with procedure, then creates one zero-size window of that class. The class
// is never unregistered, so a second call with the same name fails at registration.
bool createHiddenWindow(const wchar_t* className, WNDPROC procedure) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = className;
    if (!RegisterClassExW(&windowClass))
        return false;
    return CreateWindowExW(0, className, L"", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr,
                           windowClass.hInstance, nullptr) != nullptr;
}
