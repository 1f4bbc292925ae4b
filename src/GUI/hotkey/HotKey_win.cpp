// SPDX-License-Identifier: GPL-3.0-or-later
// Windows: a hot key registered without a window belongs to the registering thread and arrives
// in that thread's message queue, so registration, waiting and release all happen in run().
#include "HotKey.h"

#include <windows.h>

namespace {
constexpr int HOT_KEY_ID = 1; // ids are per registering thread
}

struct HotKey::Native {};

void HotKey::NativeDeleter::operator()(Native* native) const noexcept {
    delete native;
}

std::unique_ptr<HotKey::Native, HotKey::NativeDeleter> HotKey::createNative() {
    return std::unique_ptr<Native, NativeDeleter>(new Native);
}

void HotKey::run() {
    // The queue must exist before the id is published, or a stop posted in between is refused.
    MSG msg;
    PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
    publishThreadId(GetCurrentThreadId());

    if (!RegisterHotKey(nullptr, HOT_KEY_ID, 0, static_cast<UINT>(key))) {
        publishThreadId(0);
        reportRegistrationFailure("the system refused it; another program may hold it");
        return;
    }
    _listening.store(true);
    reportRegistered();
    // A stop that found no id yet has set the flag; one that found it has posted a message.
    // GetMessageA returns -1 on failure: end rather than spin.
    while (!_stopRequested.load() && GetMessageA(&msg, nullptr, 0, 0) > 0) {
        if (msg.message == WM_USER && msg.wParam == _STOP_SIGNAL_CODE)
            break;
        if (msg.message == WM_HOTKEY && msg.wParam == HOT_KEY_ID)
            keyPressedSignal();
    }
    _listening.store(false);
    UnregisterHotKey(nullptr, HOT_KEY_ID);
    // A later stop must not post to a thread id that the system may have given to another thread.
    publishThreadId(0);
}

void HotKey::wakeListener() {
    if (const std::uint64_t id = _nativeThreadId.load(); id != 0)
        PostThreadMessageW(static_cast<DWORD>(id), WM_USER, _STOP_SIGNAL_CODE, 0);
}
