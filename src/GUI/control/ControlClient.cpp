// SPDX-License-Identifier: GPL-3.0-or-later
#include "ControlClient.h"

// Turns a request into the text to show: an unknown mode word fails before the program is asked,
// an error gets the "orvane: " prefix, and a command without a state in its answer yields empty
// text.
ControlOutcome runControlCommand(const ControlRequest& request, bool json) {
    if (request.kind == ControlRequest::Kind::SetMode && !modeWords().contains(request.modeWord))
        return {QStringLiteral("orvane: unknown mode \"%1\": use %2\n")
                    .arg(request.modeWord, modeWords().join(QStringLiteral(", "))),
                true};
    const ControlAnswer answer = askRunningProgram(request);
    if (!answer.error.isEmpty())
        return {QStringLiteral("orvane: ") + answer.error + u'\n', true};
    if (!answer.state)
        return {};
    return {(json ? QString::fromUtf8(answer.state->toJson()) : answer.state->humanLine()) + u'\n'};
}
