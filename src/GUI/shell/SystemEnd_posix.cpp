// SPDX-License-Identifier: GPL-3.0-or-later
// POSIX: the signal handler only writes a byte to a socket pair; a socket notifier on the GUI
// thread reads it and makes the request there.
#include "SignalAction_posix.h"
#include "SystemEnd.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <iostream>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

// Every signal whose default ends the process without a core, and those whose core is a user's
// request (SIGQUIT, Ctrl-\) or a limit's (SIGXCPU) rather than the sign of a bug.
std::vector<int> endSignals() {
    std::vector<int> ends = {SIGTERM, SIGINT,    SIGHUP,  SIGQUIT, SIGUSR1, SIGUSR2,
                             SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGIO};
#ifdef SIGPWR
    ends.push_back(SIGPWR);
#endif
#ifdef SIGSTKFLT
    ends.push_back(SIGSTKFLT);
#endif
#ifdef SIGRTMIN
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal)
        ends.push_back(signal);
#endif
    return ends;
}

// The handler's only state: the end it writes to.
int requestWriteFd = -1;

extern "C" void onEndSignal(int) {
    const int savedErrno = errno;
    const char byte = 0;
    // Non-blocking: when the socket is full, requests are already waiting.
    [[maybe_unused]] const ssize_t written = ::write(requestWriteFd, &byte, 1);
    errno = savedErrno;
}

void reportFailure(const char* what) {
    std::cerr << "The system's requests to end the program are not handled: " << what << ": "
              << std::strerror(errno) << std::endl;
}

} // namespace

void onSystemEndRequest(std::function<void()> request) {
    std::array<int, 2> fds{};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds.data()) != 0) {
        reportFailure("socketpair");
        return;
    }
    requestWriteFd = fds[1];
    const int readFd = fds[0];
    auto* notifier = new QSocketNotifier(readFd, QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, qApp,
                     [readFd, request = std::move(request)] {
                         // Several signals make one request.
                         std::array<char, 64> bytes{};
                         while (::read(readFd, bytes.data(), bytes.size()) > 0) {
                         }
                         request();
                     });

    for (const int signal : endSignals()) {
        struct sigaction previous {};
        if (!handleUnlessIgnored(signal, onEndSignal, SA_RESTART, false, previous))
            reportFailure("sigaction");
    }
}
