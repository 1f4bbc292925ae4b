// SPDX-License-Identifier: GPL-3.0-or-later
#include "ControlClient.h"

#include <QCoreApplication>
#include <cstdio>

namespace {

void printLine(std::FILE* stream, const QByteArray& line) {
    std::fputs(line.constData(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

} // namespace

int runControlCommand(int argc, char* argv[], const ControlRequest& request, bool json) {
    // The bus needs an application object; a client has no window and takes no lock.
    const QCoreApplication application(argc, argv);
    const ControlAnswer answer = askRunningProgram(request);
    if (!answer.error.isEmpty()) {
        printLine(stderr, answer.error.toLocal8Bit());
        return 1;
    }
    if (answer.state)
        printLine(stdout, json ? answer.state->toJson() : answer.state->humanLine().toUtf8());
    return 0;
}
