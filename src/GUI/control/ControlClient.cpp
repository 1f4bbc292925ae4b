// SPDX-License-Identifier: GPL-3.0-or-later
#include "ControlClient.h"

#include <QDateTime>

// Builds requests for the running program and turns its answer into the text and error flag a
// command ends with. runControlCommand checks a mode or curve here first, so a mistake is told
// without asking the program. A history request counts back from now in milliseconds, in 64 bits
// because an int would overflow past 35791 minutes; no limit is sent as 0.
ControlRequest historyRequest(std::optional<int> sinceMinutes) {
    return {.kind = ControlRequest::Kind::History,
            .since = sinceMinutes
                         ? QDateTime::currentMSecsSinceEpoch() - *sinceMinutes * qint64(60000)
                         : 0};
}

ControlRequest fanCurveControlRequest(FanUnit unit, const std::optional<FanCurve>& curve) {
    return {.kind = ControlRequest::Kind::SetFanCurve,
            .fanWord = fanUnitWord(unit),
            .curveText = curve ? curve->text() : QStringLiteral("off")};
}

ControlOutcome runControlCommand(ControlRequest request, bool json, const QString& program) {
    if (request.kind == ControlRequest::Kind::SetMode) {
        const std::optional<QString> word = modeWordFor(request.modeWord);
        if (!word)
            return {program + QStringLiteral(": ") + unknownModeMessage(request.modeWord) + u'\n',
                    true};
        // The request goes out with the word modeWordFor found, not with what the user typed.
        request.modeWord = *word;
    }
    if (request.kind == ControlRequest::Kind::SetFanCurve) {
        QString error;
        // Only whether it parses matters here; the texts are sent on unchanged.
        if (!fanCurveRequestFrom(request.fanWord, request.curveText, error))
            return {program + QStringLiteral(": ") + error + u'\n', true};
    }
    const ControlAnswer answer = askRunningProgram(request);
    if (!answer.error.isEmpty())
        return {program + QStringLiteral(": ") + answer.error + u'\n', true};
    // The running program takes a mode asked for while its fail-safe holds G mode as the one
    // to restore at the reset; the caller hears of it rather than find G mode still in force.
    if (request.kind == ControlRequest::Kind::History)
        return {QString::fromUtf8(answer.csv)};
    // Tested before the general case below, whose message would name the mode to be restored as if
    // it had been asked for.
    if (!answer.afterReset.isEmpty() && request.kind == ControlRequest::Kind::SetFanCurve)
        return {QStringLiteral("the %1 fan's curve applies once the fail-safe resets to %2: it "
                               "holds G mode while the machine is hot\n")
                    .arg(request.fanWord.toLower(), answer.afterReset)};
    if (!answer.afterReset.isEmpty())
        return {answer.afterReset + QStringLiteral(" applies once the fail-safe resets: it holds "
                                                   "G mode while the machine is hot\n")};
    // An answer with neither error nor state ends without output and without the error flag.
    if (!answer.state)
        return {};
    return {(json ? QString::fromUtf8(answer.state->toJson()) : answer.state->humanLine()) + u'\n'};
}
