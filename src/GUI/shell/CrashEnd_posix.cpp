// SPDX-License-Identifier: GPL-3.0-or-later
// The handler uses only async-signal-safe calls (ftruncate, lseek, write, sigaction, raise) on
// state set up before it was installed.
#include "CrashEnd.h"
#include "SignalAction_posix.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <iostream>
#include <unistd.h>

namespace {

constexpr std::array<int, 7> CRASH_SIGNALS = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE,
                                              SIGILL,  SIGTRAP, SIGSYS};

// Written once before the handlers are installed, only read by them.
std::vector<CrashWrite> crashWrites;
std::array<struct sigaction, NSIG> previousActions{};

extern "C" void onCrashSignal(int signal) {
    const int savedErrno = errno;
    for (const CrashWrite& write : crashWrites) {
        // As a shell's redirection truncates: the kernel ignores it, a file that stands in for
        // an attribute needs it.
        [[maybe_unused]] const int truncated = ::ftruncate(write.fd, 0);
        ::lseek(write.fd, 0, SEEK_SET);
        [[maybe_unused]] const ssize_t written =
            ::write(write.fd, write.text.data(), write.text.size());
    }
    // The ending the signal had: raised now, it comes once this handler returns (a fault comes
    // again from the same instruction).
    ::sigaction(signal, &previousActions[static_cast<std::size_t>(signal)], nullptr);
    ::raise(signal);
    errno = savedErrno;
}

void reportFailure(const char* what) {
    std::cerr << "A crash cannot leave the firmware in Balanced: " << what << ": "
              << std::strerror(errno) << std::endl;
}

// A stack overflow leaves no stack for the handler: it gets one of its own, unless the process
// already has one (a sanitizer's).
void giveHandlersAStack() {
    stack_t current{};
    if (::sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE))
        return;
    const std::size_t size = std::max<std::size_t>(SIGSTKSZ, 64 * 1024);
    stack_t own{};
    // Kept until the process ends.
    own.ss_sp = new char[size];
    own.ss_size = size;
    if (::sigaltstack(&own, nullptr) != 0)
        reportFailure("sigaltstack");
}

} // namespace

void makeCrashWrites(std::vector<CrashWrite> writes) {
    if (writes.empty())
        return;
    crashWrites = std::move(writes);
    giveHandlersAStack();
    for (const int signal : CRASH_SIGNALS)
        if (!handleUnlessIgnored(signal, onCrashSignal, SA_ONSTACK, true,
                                 previousActions[static_cast<std::size_t>(signal)]))
            reportFailure("sigaction");
}
