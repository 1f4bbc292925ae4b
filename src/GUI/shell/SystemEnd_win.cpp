// SPDX-License-Identifier: GPL-3.0-or-later
// Windows sends a program of the GUI subsystem no signals, and with no console no console
// events either; the end of the session reaches it through the application's aboutToQuit.
// Another program asks it to end by closing its hidden window "OrvaneEndRequest" (WM_CLOSE):
// the installer does so before it replaces the program. User Interface Privilege Isolation
// keeps the message from any process below the program's own (elevated) integrity level, so
// only an elevated program can end the fail-safe this way.
#include "Diagnostics.h"
#include "HiddenWindow_win.h"
#include "SystemEnd.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <string>

namespace {

constexpr wchar_t WINDOW_CLASS[] = L"OrvaneEndRequest";

std::function<void()> endRequested;

LRESULT CALLBACK endWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CLOSE) {
        // The sender may wait for the answer: the program ends from the event loop.
        QMetaObject::invokeMethod(
            qApp, [] { endRequested(); }, Qt::QueuedConnection);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

} // namespace

void onSystemEndRequest(std::function<void()> request) {
    endRequested = std::move(request);
    if (!createHiddenWindow(WINDOW_CLASS, endWindowProc))
        printDiagnostic("An installer cannot ask this program to end: its window could not be "
                        "made (error " +
                        std::to_string(GetLastError()) + ")");
}
