// SPDX-License-Identifier: GPL-3.0-or-later
// Stands for a program that an installer cannot end, for the update test:
//   window     has the end-request window of a running Orvane (class "OrvaneEndRequest") and
//              ignores the WM_CLOSE sent to it;
//   hold FILE  holds FILE open as Windows holds a running program's executable: nobody may
//              write it (no FILE_SHARE_WRITE), as with a copy running in another session.
// Prints "ready" once in place and runs until it is killed.
#include <cstdio>
#include <cstring>
#include <windows.h>

namespace {

LRESULT CALLBACK refusingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CLOSE)
        return 0;
    return DefWindowProcW(window, message, wParam, lParam);
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "window") == 0) {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = refusingProc;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"OrvaneEndRequest";
        if (!RegisterClassExW(&windowClass) ||
            !CreateWindowExW(0, windowClass.lpszClassName, L"", WS_OVERLAPPED, 0, 0, 0, 0, nullptr,
                             nullptr, windowClass.hInstance, nullptr))
            return 1;
    } else if (argc == 3 && std::strcmp(argv[1], "hold") == 0) {
        if (CreateFileA(argv[2], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                        nullptr) == INVALID_HANDLE_VALUE)
            return 1;
    } else {
        return 2;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0)
        DispatchMessageW(&message);
    return 0;
}
