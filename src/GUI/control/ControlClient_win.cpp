// SPDX-License-Identifier: GPL-3.0-or-later
// The command line's side of the running program's pipe (ControlPipe_win.h).
#include "ControlClient.h"
#include "ControlPipe_win.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

namespace {

// Asks the running program over its named pipe: the name comes from controlPipeName(), one line
// from lineOf() goes out, and one line is read back and parsed. A missing pipe means the program
// is not running; other failures leave running true and carry a text. The pipe is closed before
// the answer is parsed, since the server takes one client at a time.
std::string errorText(const char* what, DWORD error) {
    return std::string(what) + " failed (error " + std::to_string(error) + ")";
}

// The server learns who asks, never acts as this process: identification only.
HANDLE openPipe(const std::wstring& name, DWORD& error) {
    // A successful wait reserves nothing: another client may still get in first, so the second
    // open can find the pipe busy again.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // FILE_WRITE_DATA stands in place of GENERIC_WRITE because the pipe's access list grants
        // just that right besides reading; asking for more would be denied.
        const HANDLE pipe =
            CreateFileW(name.c_str(), GENERIC_READ | FILE_WRITE_DATA, 0, nullptr, OPEN_EXISTING,
                        SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
        if (pipe != INVALID_HANDLE_VALUE)
            return pipe;
        // Kept before the wait, which would overwrite the last error that the caller needs to tell
        // a missing pipe from a busy one.
        error = GetLastError();
        // One client at a time: wait for the one before.
        if (error != ERROR_PIPE_BUSY || !WaitNamedPipeW(name.c_str(), 5000))
            break;
    }
    return INVALID_HANDLE_VALUE;
}

// orvane.exe in the folder of the executable PATH.
std::wstring besideOf(const std::wstring& path) {
    return path.substr(0, path.find_last_of(L"\\/") + 1) + L"orvane.exe";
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

// The program this one may ask: the same executable (orvane.exe asking itself), or orvane.exe in
// the same folder (the client orvanectl.exe beside it).
bool isOurProgram(const std::wstring& theirs, const std::wstring& ours) {
    const auto same = [](const std::wstring& a, const std::wstring& b) {
        return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
    };
    return !theirs.empty() && !ours.empty() && (same(theirs, ours) || same(theirs, besideOf(ours)));
}

// Why the pipe's server is not the running program, or nothing when it is: the program runs
// elevated from this very executable or the orvane.exe beside it, and any other program of the user
// could have made the pipe first (on a machine where the first-instance rule is not kept, or before
// the program started) to take the requests and forge the answers.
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
    if (!isOurProgram(theirs, ours))
        return QStringLiteral("the pipe is served by another program (process %1, %2), not by "
                              "Orvane (%3): not asking it")
            .arg(pid)
            .arg(theirs.empty() ? QStringLiteral("its executable unknown")
                                : QString::fromStdWString(theirs),
                 QString::fromStdWString(besideOf(ours)));
    if (!elevated)
        return QStringLiteral("the pipe is served by a copy of Orvane that does not run elevated "
                              "(process %1), not by the program: not asking it")
            .arg(pid);
    return std::nullopt;
}

// The pipe of the running program, once its server is known to be it; INVALID_HANDLE_VALUE with
// the answer that tells why not.
HANDLE openProgramPipe(ControlAnswer& refusal) {
    std::string why;
    const std::wstring name = controlPipeName(why);
    if (name.empty()) {
        refusal = {.error = QString::fromStdString(why)};
        return INVALID_HANDLE_VALUE;
    }
    DWORD error = ERROR_SUCCESS;
    const HANDLE pipe = openPipe(name, error);
    if (pipe == INVALID_HANDLE_VALUE) {
        if (error == ERROR_FILE_NOT_FOUND)
            refusal = {.running = false, .error = QStringLiteral("Orvane is not running")};
        else
            refusal = {.error =
                           QString::fromStdString(errorText("Opening the program's pipe", error))};
        return INVALID_HANDLE_VALUE;
    }
    if (const auto refused = notTheProgram(pipe)) {
        CloseHandle(pipe);
        refusal = {.error = *refused};
        return INVALID_HANDLE_VALUE;
    }
    return pipe;
}

const QString NOT_A_STATUS =
    QStringLiteral("The running program gave an answer that is not its status");

} // namespace

ControlAnswer askRunningProgram(const ControlRequest& request) {
    ControlAnswer refusal;
    const HANDLE pipe = openProgramPipe(refusal);
    if (pipe == INVALID_HANDLE_VALUE)
        return refusal;
    const std::string line = lineOf(request);
    const bool history = request.kind == ControlRequest::Kind::History;
    // The history ends with an empty line, or at its first line when that is an error; any other
    // answer is one line.
    const auto whole = [history](const std::string& answer) {
        return history ? answer.find("\n\n") != std::string::npos ||
                             (answer.rfind("error: ", 0) == 0 && answer.find('\n') != answer.npos)
                       : answer.find('\n') != std::string::npos;
    };
    const DWORD most = history ? CONTROL_HISTORY_MAX : CONTROL_ANSWER_MAX;
    DWORD written = 0;
    std::string answer;
    if (WriteFile(pipe, line.data(), static_cast<DWORD>(line.size()), &written, nullptr)) {
        char buffer[CONTROL_ANSWER_MAX];
        DWORD read = 0;
        while (!whole(answer) && answer.size() < most &&
               ReadFile(pipe, buffer,
                        std::min<DWORD>(sizeof buffer, most - static_cast<DWORD>(answer.size())),
                        &read, nullptr) &&
               read > 0)
            answer.append(buffer, read);
    }
    CloseHandle(pipe);
    if (history && answer.rfind("error: ", 0) != 0) {
        // Its header line at least, then the empty line.
        const auto end = answer.find("\n\n");
        if (end == std::string::npos)
            return {.error = QStringLiteral("The running program gave no whole history")};
        return {.csv = QByteArray::fromStdString(answer.substr(0, end + 1))};
    }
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
        return {.error = NOT_A_STATUS};
    return {.error = {}, .state = state};
}

int followRunningProgram(bool json, const QString& program,
                         const std::function<bool(const QString&)>& show,
                         const std::function<void(const QString&)>& fail) {
    const auto failed = [&](const QString& error) {
        fail(program + QStringLiteral(": ") + error + u'\n');
        return 1;
    };
    ControlAnswer refusal;
    const HANDLE pipe = openProgramPipe(refusal);
    if (pipe == INVALID_HANDLE_VALUE)
        return failed(refusal.error);
    const std::string request(CONTROL_FOLLOW_LINE);
    DWORD count = 0;
    if (!WriteFile(pipe, request.data(), static_cast<DWORD>(request.size()), &count, nullptr)) {
        const DWORD error = GetLastError();
        CloseHandle(pipe);
        return failed(QString::fromStdString(errorText("Writing to the program's pipe", error)));
    }
    // A line per change, each a status; the program closes the pipe when it ends. The read
    // blocks: nothing wakes this process while the machine is steady.
    std::string pending;
    QString shown;
    char buffer[CONTROL_ANSWER_MAX];
    int status = 0;
    for (;;) {
        const auto end = pending.find('\n');
        if (end == std::string::npos) {
            if (pending.size() >= CONTROL_ANSWER_MAX) {
                status = failed(NOT_A_STATUS);
                break;
            }
            if (!ReadFile(pipe, buffer, sizeof buffer, &count, nullptr) || count == 0)
                break; // the program ended
            pending.append(buffer, count);
            continue;
        }
        const std::string answer = pending.substr(0, end);
        pending.erase(0, end + 1);
        if (answer.rfind("error: ", 0) == 0) {
            status = failed(QString::fromStdString(answer.substr(7)));
            break;
        }
        const auto state = ControlState::fromJson(QByteArray::fromStdString(answer));
        if (!state) {
            status = failed(NOT_A_STATUS);
            break;
        }
        const QString line =
            (json ? QString::fromUtf8(state->toJson()) : state->humanLine()) + u'\n';
        if (line == shown)
            continue;
        shown = line;
        if (!show(line)) {
            status = 1;
            break;
        }
    }
    CloseHandle(pipe);
    return status;
}
