// SPDX-License-Identifier: GPL-3.0-or-later
#include "ControlPipe_win.h"

#include <memory>
#include <sddl.h>
#include <vector>

// Names the control pipe after the current user's SID and turns requests and answers into lines of
// text and back. A request becomes a line in lineOf() and is read again by requestFromLine(); an
// answer takes the same path through answerLineOf() and afterResetFromAnswer(). The writers end
// each line with a newline, while the readers compare whole lines and need it removed first. A
// failure to build the name gives an empty name with the reason in error, and a line that is not
// understood gives nothing.
std::wstring controlPipeName(std::string& error) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        error = "OpenProcessToken failed (error " + std::to_string(GetLastError()) + ")";
        return {};
    }
    DWORD size = 0;
    // With no buffer this call only reports the size needed; if size stays 0, the read below is
    // skipped and counts as failed.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    wchar_t* sid = nullptr;
    const bool read =
        size > 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size) &&
        ConvertSidToStringSidW(reinterpret_cast<const TOKEN_USER*>(buffer.data())->User.Sid, &sid);
    // Taken before CloseHandle(), which may overwrite the thread's last error.
    const DWORD lastError = GetLastError();
    CloseHandle(token);
    if (!read) {
        error = "the user's SID could not be read (error " + std::to_string(lastError) + ")";
        return {};
    }
    std::wstring name = L"\\\\.\\pipe\\app.orvane.Orvane.control-" + std::wstring(sid);
    // ConvertSidToStringSidW() allocated the string; name holds its own copy by now.
    LocalFree(sid);
    return name;
}

namespace {

constexpr std::string_view HISTORY = "history";

// A wall time in decimal digits only, as the request gives it; nothing for anything else or a
// number beyond qint64.
std::optional<qint64> timeFromDigits(std::string_view digits) {
    // Eighteen digits at most stay below the qint64 limit of about 9.2e18, so the loop cannot
    // overflow.
    if (digits.empty() || digits.size() > 18)
        return std::nullopt;
    qint64 time = 0;
    for (const char digit : digits) {
        if (digit < '0' || digit > '9')
            return std::nullopt;
        time = time * 10 + (digit - '0');
    }
    return time;
}

} // namespace

std::optional<ControlRequest> requestFromLine(std::string_view line) {
    if (line == HISTORY)
        return ControlRequest{.kind = ControlRequest::Kind::History};
    if (line.starts_with(std::string(HISTORY) + ' ')) {
        if (const auto since = timeFromDigits(line.substr(HISTORY.size() + 1)))
            return ControlRequest{.kind = ControlRequest::Kind::History, .since = *since};
        return std::nullopt;
    }
    if (line == "status")
        return ControlRequest{ControlRequest::Kind::Status};
    if (line == "toggle-g-mode")
        return ControlRequest{ControlRequest::Kind::ToggleGMode};
    for (const QString& word : modeWords())
        if (line == "mode " + word.toStdString())
            return ControlRequest{ControlRequest::Kind::SetMode, word};
    // "fan-curve UNIT CURVE": the unit's word and the curve as the program writes it, or "off".
    constexpr std::string_view FAN_CURVE = "fan-curve ";
    if (line.substr(0, FAN_CURVE.size()) != FAN_CURVE)
        return std::nullopt;
    const std::string_view rest = line.substr(FAN_CURVE.size());
    // Splits at the first space only, so any later ones stay in the curve's text.
    const auto space = rest.find(' ');
    if (space == std::string_view::npos)
        return std::nullopt;
    const QString unit = QString::fromLatin1(rest.substr(0, space));
    const QString curve = QString::fromLatin1(rest.substr(space + 1));
    QString error;
    const auto request = fanCurveRequestFrom(unit, curve, error);
    // The parsed unit and curve must write back to exactly the text received, so another spelling
    // of the same curve is refused.
    if (!request || unit != fanUnitWord(request->unit) ||
        (request->curve && request->curve->text() != curve))
        return std::nullopt;
    return fanCurveControlRequest(request->unit, request->curve);
}

std::string lineOf(const ControlRequest& request) {
    switch (request.kind) {
    case ControlRequest::Kind::Status:
        return "status\n";
    case ControlRequest::Kind::ToggleGMode:
        return "toggle-g-mode\n";
    case ControlRequest::Kind::History:
        // A since of 0 or less sends the bare word, which requestFromLine() reads as since 0; 5000
        // gives "history 5000".
        return request.since > 0 ? std::string(HISTORY) + ' ' + std::to_string(request.since) + '\n'
                                 : std::string(HISTORY) + '\n';
    case ControlRequest::Kind::SetFanCurve:
        return "fan-curve " + request.fanWord.toStdString() + " " +
               request.curveText.toStdString() + "\n";
    case ControlRequest::Kind::SetMode:
        break;
    }
    return "mode " + request.modeWord.toStdString() + "\n";
}

std::string answerLineOf(const QString& afterReset) {
    return afterReset.isEmpty() ? "ok\n" : "ok after-reset " + afterReset.toStdString() + "\n";
}

// An empty string means done with no reset to wait for; nullopt means the line is no valid answer.
std::optional<QString> afterResetFromAnswer(std::string_view line) {
    if (line == "ok")
        return QString();
    for (const QString& word : modeWords())
        if (line == "ok after-reset " + word.toStdString())
            return word;
    return std::nullopt;
}
