// SPDX-License-Identifier: GPL-3.0-or-later
// Sends the running program's resume watch the power broadcast of an automatic resume, as
// Windows does after sleep or hibernation. Exit status 0: sent and handled; 2: no such window.
#include <windows.h>

int main() {
    const HWND window = FindWindowW(L"OrvanePowerBroadcast", nullptr);
    if (!window)
        return 2;
    return SendMessageW(window, WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC, 0) == TRUE ? 0 : 1;
}
