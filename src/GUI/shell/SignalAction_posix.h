// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <csignal>

// Gives SIGNAL the HANDLER with FLAGS (and every other signal blocked while it runs where
// blockAll), unless the process was started with it ignored (nohup, a background job): then it
// stays ignored. The action it had is left in previous. False, with errno set, where sigaction
// fails.
bool handleUnlessIgnored(int signal, void (*handler)(int), int flags, bool blockAll,
                         struct sigaction& previous);
