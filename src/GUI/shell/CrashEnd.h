// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

// A write to a file descriptor opened beforehand, the one kind of work a crashing process can
// still do safely.
struct CrashWrite {
    int fd;
    std::string text;
};

// Makes the signals of a crash (SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS) make
// WRITES first, each from the file's start, then end the process as they would have (the
// default's core, or the handler that was there before, a sanitizer's report). A signal that was
// ignored at start stays ignored. The handlers run on a stack of their own, so a stack overflow
// is caught too. POSIX systems; call once, before the firmware leaves Balanced.
void makeCrashWrites(std::vector<CrashWrite> writes);
