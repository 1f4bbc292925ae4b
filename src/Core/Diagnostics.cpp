// SPDX-License-Identifier: GPL-3.0-or-later
#include "Diagnostics.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#ifndef _WIN32
#include <csignal>
#endif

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

// Whether stdout still takes lines; guarded by sinkMutex.
bool& stdoutOpen() {
    static bool open = true;
    return open;
}

// The reason stdout failed, for the log, the first time it does; nothing otherwise.
std::string printToStdout(std::string_view line) {
    // Lines may come from the hot-key thread too; keep them whole.
    std::lock_guard lock(sinkMutex());
    if (!stdoutOpen())
        return {};
    errno = 0;
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    if (std::fflush(stdout) == 0 && !std::ferror(stdout))
        return {};
    stdoutOpen() = false;
    // None to begin with (a Windows program started without a console, or started with it
    // closed): nothing failed.
    if (errno == EBADF)
        return {};
    return errno != 0 ? std::strerror(errno) : "write error";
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
    std::string stdoutFailure;
    if (sink)
        sink(line);
    else
        stdoutFailure = printToStdout(line);
    if (log)
        log(line);
    if (!stdoutFailure.empty())
        printDiagnostic("Standard output failed, lines go to the log only from now on: " +
                        stdoutFailure);
}

void failWritesToClosedPipes() {
#ifndef _WIN32
    std::signal(SIGPIPE, SIG_IGN);
#endif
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
