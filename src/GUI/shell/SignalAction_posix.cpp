// SPDX-License-Identifier: GPL-3.0-or-later
#include "SignalAction_posix.h"

// Reads the signal's present action before replacing it, so an ignored signal is never touched,
// not even briefly; true can therefore also mean that handler was not installed.
bool handleUnlessIgnored(int signal, void (*handler)(int), int flags, bool blockAll,
                         struct sigaction& previous) {
    if (::sigaction(signal, nullptr, &previous) != 0)
        return false;
    if (previous.sa_handler == SIG_IGN)
        return true;
    struct sigaction action {};
    action.sa_handler = handler;
    if (blockAll)
        sigfillset(&action.sa_mask);
    else
        sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    return ::sigaction(signal, &action, nullptr) == 0;
}
