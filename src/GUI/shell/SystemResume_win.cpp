// SPDX-License-Identifier: GPL-3.0-or-later
// Windows broadcasts WM_POWERBROADCAST to every top-level window, hidden ones too (not to
// message-only windows), so the watch is a hidden window of its own, independent of whether the
// main window exists yet. PBT_APMRESUMEAUTOMATIC comes with every resume, whether or not a user
// is present.
#include "Diagnostics.h"
#include "HiddenWindow_win.h"
#include "SystemResume.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <string>
#include <windows.h>

namespace {

// Also how tests find the window to send it a resume.
constexpr wchar_t WINDOW_CLASS[] = L"OrvaneSystemResume";

// The window procedure's only state: what a resume calls.
std::function<void()> resumedCallback;

LRESULT CALLBACK resumeWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_POWERBROADCAST) {
        if (wParam == PBT_APMRESUMEAUTOMATIC) {
            // Sent, not posted: the sender waits, so the mode is applied from the event loop.
            QMetaObject::invokeMethod(
                qApp, [] { resumedCallback(); }, Qt::QueuedConnection);
        }
        return TRUE;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

void reportNotWatched() {
    printDiagnostic("Resume from sleep is not watched: its window could not be made (error " +
                    std::to_string(GetLastError()) + ")");
}

} // namespace

void onSystemResume(std::function<void()> resumed) {
    resumedCallback = std::move(resumed);
    if (!createHiddenWindow(WINDOW_CLASS, resumeWindowProc))
        reportNotWatched();
}
