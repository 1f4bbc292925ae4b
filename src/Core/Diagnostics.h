// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <string_view>

// Every line the program prints while it runs goes through here, so stdout carries only these
// lines; the answers to --help and --version come before it runs (CommandLineAnswer.h).
// A line that cannot be written to stdout (closed, a pipe whose reader has gone) ends the
// lines there: the log is told once and goes on alone.
void printDiagnostic(std::string_view line);

// Makes a write to a closed pipe fail, as any other failed write, instead of ending the process
// (SIGPIPE on POSIX systems). Call before the first line.
void failWritesToClosedPipes();

// Tests may capture lines: returns the previous sink; nullptr restores stdout.
using DiagnosticSink = std::function<void(std::string_view)>;
DiagnosticSink setDiagnosticSink(DiagnosticSink sink);

// The program's log: it receives a copy of every line, after stdout (or the sink) has it, and
// may itself print a line about its own failure. nullptr stops the copies.
void setDiagnosticLog(DiagnosticSink log);
