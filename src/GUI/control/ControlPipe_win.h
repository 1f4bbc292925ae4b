// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The Windows pipe's protocol, shared by the running program and the command line. A client
// writes one line of exact words and reads one line back:
//   "status"                            -> the state as ControlState::toJson() gives it
//   "mode balanced" | "mode g-mode" | "mode custom" | "toggle-g-mode"  -> "ok"
//   anything else                       -> "error: ..." (nothing of the request is echoed)
// Lines end with "\n" (a "\r" before it is allowed); a request line holds at most
// CONTROL_LINE_MAX bytes, its newline included.

#include "ControlClient.h"

#include <optional>
#include <string>
#include <string_view>
#include <windows.h>

inline constexpr DWORD CONTROL_LINE_MAX = 64;
// An answer holds at most this many bytes: the status line is far shorter.
inline constexpr DWORD CONTROL_ANSWER_MAX = 1024;

// \\.\pipe\app.orvane.Orvane.control-SID, SID the user this process runs as; empty, with the
// reason in error, when the process's token cannot be read.
std::wstring controlPipeName(std::string& error);

// The request a line (without its newline) makes: the whole line must be one of the words.
std::optional<ControlRequest> requestFromLine(std::string_view line);
// The line for a request, its newline included.
std::string lineOf(const ControlRequest& request);
