// SPDX-License-Identifier: GPL-3.0-or-later
// The command line's side of the running program's pipe (ControlPipe_win.h).
#include "ControlClient.h"
#include "ControlPipe_win.h"

#include <optional>
#include <string>

namespace {

std::string errorText(const char* what, DWORD error) {
    return std::string(what) + " failed (error " + std::to_string(error) + ")";
}

// The server learns who asks, never acts as this process: identification only.
HANDLE openPipe(const std::wstring& name, DWORD& error) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        const HANDLE pipe =
            CreateFileW(name.c_str(), GENERIC_READ | FILE_WRITE_DATA, 0, nullptr, OPEN_EXISTING,
                        SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
        if (pipe != INVALID_HANDLE_VALUE)
            return pipe;
        error = GetLastError();
        // One client at a time: wait for the one before.
        if (error != ERROR_PIPE_BUSY || !WaitNamedPipeW(name.c_str(), 5000))
            break;
    }
    return INVALID_HANDLE_VALUE;
}

// The full path of a process's executable; empty when it cannot be read.
std::wstring imageOf(HANDLE process) {
    std::wstring path(32768, L'\0');
    DWORD size = static_cast<DWORD>(path.size());
    if (!QueryFullProcessImageNameW(process, 0, path.data(), &size))
        return {};
    path.resize(size);
    return path;
}

// Whether the process runs elevated. A token this process may not even read belongs to a process
// protected from the user's programs, which a program of theirs that made the pipe first is not.
bool runsElevated(HANDLE process) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &token))
        return GetLastError() == ERROR_ACCESS_DENIED;
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    const bool read =
        GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size);
    CloseHandle(token);
    return read && elevation.TokenIsElevated;
}

// Why the pipe's server is not the running program, or nothing when it is: the program runs
// elevated from this very executable, and any other program of the user could have made the
// pipe first (on a machine where the first-instance rule is not kept, or before the program
// started) to take the requests and forge the answers.
std::optional<QString> notTheProgram(HANDLE pipe) {
    ULONG pid = 0;
    if (!GetNamedPipeServerProcessId(pipe, &pid))
        return QString::fromStdString(errorText("GetNamedPipeServerProcessId", GetLastError()));
    const HANDLE server = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!server)
        return QStringLiteral("the pipe's server (process %1) cannot be looked at (error %2)")
            .arg(pid)
            .arg(GetLastError());
    const std::wstring theirs = imageOf(server);
    const bool elevated = runsElevated(server);
    CloseHandle(server);
    const std::wstring ours = imageOf(GetCurrentProcess());
    if (theirs.empty() || ours.empty() ||
        CompareStringOrdinal(theirs.c_str(), -1, ours.c_str(), -1, TRUE) != CSTR_EQUAL)
        return QStringLiteral("the pipe is served by another program (process %1, %2), not by "
                              "Orvane (%3): not asking it")
            .arg(pid)
            .arg(theirs.empty() ? QStringLiteral("its executable unknown")
                                : QString::fromStdWString(theirs),
                 QString::fromStdWString(ours));
    if (!elevated)
        return QStringLiteral("the pipe is served by a copy of Orvane that does not run elevated "
                              "(process %1), not by the program: not asking it")
            .arg(pid);
    return std::nullopt;
}

} // namespace

ControlAnswer askRunningProgram(const ControlRequest& request) {
    std::string why;
    const std::wstring name = controlPipeName(why);
    if (name.empty())
        return {.error = QString::fromStdString(why)};
    DWORD error = ERROR_SUCCESS;
    const HANDLE pipe = openPipe(name, error);
    if (pipe == INVALID_HANDLE_VALUE) {
        if (error == ERROR_FILE_NOT_FOUND)
            return {.running = false, .error = QStringLiteral("Orvane is not running")};
        return {.error = QString::fromStdString(errorText("Opening the program's pipe", error))};
    }
    if (const auto refused = notTheProgram(pipe)) {
        CloseHandle(pipe);
        return {.error = *refused};
    }
    const std::string line = lineOf(request);
    DWORD written = 0;
    std::string answer;
    if (WriteFile(pipe, line.data(), static_cast<DWORD>(line.size()), &written, nullptr)) {
        char buffer[CONTROL_ANSWER_MAX];
        DWORD read = 0;
        while (answer.find('\n') == std::string::npos && answer.size() < CONTROL_ANSWER_MAX &&
               ReadFile(pipe, buffer, CONTROL_ANSWER_MAX - static_cast<DWORD>(answer.size()), &read,
                        nullptr) &&
               read > 0)
            answer.append(buffer, read);
    }
    CloseHandle(pipe);
    const auto end = answer.find('\n');
    if (end == std::string::npos)
        return {.error = QStringLiteral("The running program gave no answer")};
    answer.resize(end);
    if (answer.rfind("error: ", 0) == 0)
        return {.error = QString::fromStdString(answer.substr(7))};
    if (request.kind != ControlRequest::Kind::Status) {
        const auto afterReset = afterResetFromAnswer(answer);
        if (!afterReset)
            return {.error = QStringLiteral("The running program gave an answer that is not one")};
        return {.afterReset = *afterReset};
    }
    const auto state = ControlState::fromJson(QByteArray::fromStdString(answer));
    if (!state)
        return {.error = QStringLiteral("The running program gave an answer that is not its "
                                        "status")};
    return {.error = {}, .state = state};
}
