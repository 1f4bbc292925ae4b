// SPDX-License-Identifier: GPL-3.0-or-later
#include "Diagnostics.h"

#include <cstdio>
#include <mutex>

namespace {

std::mutex& sinkMutex() {
    static std::mutex mutex;
    return mutex;
}

DiagnosticSink& currentSink() {
    static DiagnosticSink sink;
    return sink;
}

DiagnosticSink& currentLog() {
    static DiagnosticSink log;
    return log;
}

void printToStdout(std::string_view line) {
    // Lines may come from the hot-key thread too; keep them whole.
    std::lock_guard lock(sinkMutex());
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace

void printDiagnostic(std::string_view line) {
    DiagnosticSink sink;
    DiagnosticSink log;
    {
        std::lock_guard lock(sinkMutex());
        sink = currentSink();
        log = currentLog();
    }
    // Both are called outside the lock so that either may print in turn.
    if (sink)
        sink(line);
    else
        printToStdout(line);
    if (log)
        log(line);
}

DiagnosticSink setDiagnosticSink(DiagnosticSink sink) {
    std::lock_guard lock(sinkMutex());
    DiagnosticSink previous = std::move(currentSink());
    currentSink() = std::move(sink);
    return previous;
}

void setDiagnosticLog(DiagnosticSink log) {
    std::lock_guard lock(sinkMutex());
    currentLog() = std::move(log);
}
