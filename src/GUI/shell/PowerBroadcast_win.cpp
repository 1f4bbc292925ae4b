// SPDX-License-Identifier: GPL-3.0-or-later
#include "PowerBroadcast_win.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <map>

namespace {

// The window procedure's only state: what each event calls. Used on the GUI thread only.
std::map<WPARAM, std::function<void()>>& handlers() {
    static std::map<WPARAM, std::function<void()>> byEvent;
    return byEvent;
}

LRESULT CALLBACK powerBroadcastWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_POWERBROADCAST) {
        // Sent, not posted: the sender waits, so the handler runs from the event loop, if it is
        // still there then.
        QMetaObject::invokeMethod(
            qApp,
            [wParam] {
                if (const auto handler = handlers().find(wParam);
                    handler != handlers().end() && handler->second)
                    handler->second();
            },
            Qt::QueuedConnection);
        return TRUE;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

std::string failed(const char* what) {
    return std::string(what) + " failed (error " + std::to_string(GetLastError()) + ")";
}

// Made once; never shown, it lives as long as the process. Empty when it could be made.
const std::string& makeWindow() {
    static const std::string error = [] {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = powerBroadcastWindowProc;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = POWER_BROADCAST_WINDOW_CLASS;
        if (!RegisterClassExW(&windowClass))
            return failed("RegisterClassEx");
        if (!CreateWindowExW(0, POWER_BROADCAST_WINDOW_CLASS, L"", WS_OVERLAPPED, 0, 0, 0, 0,
                             nullptr, nullptr, windowClass.hInstance, nullptr))
            return failed("CreateWindowEx");
        return std::string();
    }();
    return error;
}

} // namespace

bool onPowerBroadcast(WPARAM event, std::function<void()> handler, std::string& error) {
    error = makeWindow();
    if (!error.empty())
        return false;
    handlers()[event] = std::move(handler);
    return true;
}

void forgetPowerBroadcast(WPARAM event) {
    handlers().erase(event);
}
