// SPDX-License-Identifier: GPL-3.0-or-later
// The command line's side of the running program's pipe (ControlPipe_win.h).
#include "ControlClient.h"
#include "ControlPipe_win.h"

#include <string>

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
    const std::string line = lineOf(request);
    DWORD written = 0;
    std::string answer;
    if (WriteFile(pipe, line.data(), static_cast<DWORD>(line.size()), &written, nullptr)) {
        char buffer[CONTROL_ANSWER_MAX];
        DWORD read = 0;
        // The pipe is a byte stream, so the line may come in pieces. Each read asks only for the
        // room left: after 300 bytes, at most 724 more, which keeps the total within 1024.
        while (answer.find('\n') == std::string::npos && answer.size() < CONTROL_ANSWER_MAX &&
               ReadFile(pipe, buffer, CONTROL_ANSWER_MAX - static_cast<DWORD>(answer.size()), &read,
                        nullptr) &&
               read > 0)
            answer.append(buffer, read);
    }
    CloseHandle(pipe);
    // No newline covers a failed write, a pipe closed early and an answer that fills the limit
    // without ending.
    const auto end = answer.find('\n');
    if (end == std::string::npos)
        return {.error = QStringLiteral("The running program gave no answer")};
    answer.resize(end);
    // Searching backwards from position 0 tests the start of the line only; 7 is the length of
    // "error: ".
    if (answer.rfind("error: ", 0) == 0)
        return {.error = QString::fromStdString(answer.substr(7))};
    if (request.kind != ControlRequest::Kind::Status)
        return answer == "ok" ? ControlAnswer{}
                              : ControlAnswer{.error = QStringLiteral("The running program gave "
                                                                      "an answer that is not one")};
    const auto state = ControlState::fromJson(QByteArray::fromStdString(answer));
    if (!state)
        return {.error = QStringLiteral("The running program gave an answer that is not its "
                                        "status")};
    return {.error = {}, .state = state};
}
