// SPDX-License-Identifier: GPL-3.0-or-later
// A library that tells it was loaded: the moment a process loads it, it creates the file that
// ORVANE_LIBRARY_MARKER names. The hardening tests put it where a program must not load it from.
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        wchar_t path[MAX_PATH];
        const DWORD size = GetEnvironmentVariableW(L"ORVANE_LIBRARY_MARKER", path, MAX_PATH);
        if (size > 0 && size < MAX_PATH) {
            const HANDLE marker = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                              FILE_ATTRIBUTE_NORMAL, nullptr);
            if (marker != INVALID_HANDLE_VALUE)
                CloseHandle(marker);
        }
    }
    return TRUE;
}
