// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The Windows pipe's protocol, shared by the running program and the command line. A client
// writes one line of exact words and reads one line back:
//   "status"                            -> the state as ControlState::toJson() gives it
//   "mode balanced" | "mode g-mode" | "mode custom" | "toggle-g-mode"  -> "ok", or while the
//       fail-safe holds G mode "ok after-reset WORD": WORD the mode word its reset restores
//   "history" | "history SINCE"         -> the kept samples and events (at or after SINCE, a
//       wall time in milliseconds since the epoch, in decimal digits) as historyCsv() gives
//       them, the newest rows within CONTROL_HISTORY_MAX bytes (boundedHistoryCsv()), then an
//       empty line
//   "fan-curve gpu|cpu CURVE" | "fan-curve gpu|cpu off"  -> as a mode request; CURVE written
//       as the program writes a curve ("40:20,60:40,75:80,85:120")
//   "follow"                            -> the status line, then one more each time it changes,
//                                          until the program ends and closes the pipe; at most
//                                          CONTROL_FOLLOWERS_MAX clients at once
//   anything else                       -> "error: ..." (nothing of the request is echoed)
// Lines end with "\n" (a "\r" before it is allowed); a request line holds at most
// CONTROL_LINE_MAX bytes, its newline included.

#include "ControlClient.h"

#include <optional>
#include <string>
#include <string_view>
#include <windows.h>

// Room for the longest curve: "fan-curve gpu " and 8 points "150:120" with their commas.
inline constexpr DWORD CONTROL_LINE_MAX = 96;
// An answer holds at most this many bytes: the status line is far shorter.
inline constexpr DWORD CONTROL_ANSWER_MAX = 1024;
// The history's answer, its empty last line included: the last half hour's samples and some
// hours of minutes.
inline constexpr DWORD CONTROL_HISTORY_MAX = 256 * 1024;

// How the running program makes its pipe. The first instance must be the first of the name: a
// pipe of that name made by another program before is refused, not joined. Clients on another
// machine are refused. (Wine ignores both flags; docs/testing.md says what only Windows shows.)
inline constexpr DWORD CONTROL_PIPE_OPEN_MODE = PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED;
inline constexpr DWORD CONTROL_PIPE_FIRST_OPEN_MODE =
    CONTROL_PIPE_OPEN_MODE | FILE_FLAG_FIRST_PIPE_INSTANCE;
inline constexpr DWORD CONTROL_PIPE_MODE =
    PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS;
// Clients served at once: one that holds its connection does not hold up the others.
inline constexpr DWORD CONTROL_PIPE_INSTANCES = 4;
// The pipe's medium mandatory label: the user's programs, which do not run elevated, may open
// it; programs of a lower integrity may neither write to it nor read from it.
inline constexpr DWORD CONTROL_PIPE_LABEL_POLICY =
    SYSTEM_MANDATORY_LABEL_NO_WRITE_UP | SYSTEM_MANDATORY_LABEL_NO_READ_UP;
inline constexpr std::string_view CONTROL_FOLLOW_LINE = "follow\n";
// Clients that follow the status at once: the pipe keeps an instance free for requests.
inline constexpr int CONTROL_FOLLOWERS_MAX = 2;

// A client's time from its connection to send its line and to take the answer and close; the
// time the window takes to carry the request out is not counted. Generous: a client's own
// process may be starved by a loaded machine, and writes its line at once otherwise.
inline constexpr DWORD CONTROL_CLIENT_DEADLINE_MS = 5000;

// \\.\pipe\app.orvane.Orvane.control-SID, SID the user this process runs as; empty, with the
// reason in error, when the process's token cannot be read.
std::wstring controlPipeName(std::string& error);

// The request a line (without its newline) makes: the whole line must be one of the words.
std::optional<ControlRequest> requestFromLine(std::string_view line);
// The line for a request, its newline included.
std::string lineOf(const ControlRequest& request);
// The answer line to a mode request that was taken, its newline included, and back: the mode
// word of ControlReply::afterReset (empty for "ok"), nothing for any other line.
std::string answerLineOf(const QString& afterReset);
std::optional<QString> afterResetFromAnswer(std::string_view line);
