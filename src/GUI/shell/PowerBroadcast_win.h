// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <string>
#include <windows.h>

// Windows broadcasts WM_POWERBROADCAST to every top-level window, hidden ones too (not to
// message-only windows): one hidden window of the program's own receives it, made at the first
// call, independent of whether the main window exists yet.
// Calls handler from the event loop (the broadcast is sent, and its sender waits) for each
// broadcast of event (PBT_APMRESUMEAUTOMATIC, PBT_APMPOWERSTATUSCHANGE). False, with the reason
// in error, when the window cannot be made.
bool onPowerBroadcast(WPARAM event, std::function<void()> handler, std::string& error);
// From now on the event calls nothing.
void forgetPowerBroadcast(WPARAM event);

// The window's class: also how tests find the window to send it a broadcast.
inline constexpr wchar_t POWER_BROADCAST_WINDOW_CLASS[] = L"OrvanePowerBroadcast";
