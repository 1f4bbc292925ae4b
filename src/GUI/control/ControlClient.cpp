// SPDX-License-Identifier: GPL-3.0-or-later
#include "ControlClient.h"

#include <QDateTime>

ControlRequest historyRequest(std::optional<int> sinceMinutes) {
    return {.kind = ControlRequest::Kind::History,
            .since = sinceMinutes
                         ? QDateTime::currentMSecsSinceEpoch() - *sinceMinutes * qint64(60000)
                         : 0};
}

ControlOutcome runControlCommand(ControlRequest request, bool json, const QString& program) {
    if (request.kind == ControlRequest::Kind::SetMode) {
        const std::optional<QString> word = modeWordFor(request.modeWord);
        if (!word)
            return {program + QStringLiteral(": ") + unknownModeMessage(request.modeWord) + u'\n',
                    true};
        request.modeWord = *word;
    }
    const ControlAnswer answer = askRunningProgram(request);
    if (!answer.error.isEmpty())
        return {program + QStringLiteral(": ") + answer.error + u'\n', true};
    // The running program takes a mode asked for while its fail-safe holds G mode as the one
    // to restore at the reset; the caller hears of it rather than find G mode still in force.
    if (request.kind == ControlRequest::Kind::History)
        return {QString::fromUtf8(answer.csv)};
    if (!answer.afterReset.isEmpty())
        return {answer.afterReset + QStringLiteral(" applies once the fail-safe resets: it holds "
                                                   "G mode while the machine is hot\n")};
    if (!answer.state)
        return {};
    return {(json ? QString::fromUtf8(answer.state->toJson()) : answer.state->humanLine()) + u'\n'};
}
