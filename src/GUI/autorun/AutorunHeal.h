// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A log-on entry that starts another copy of the program (moved, reinstalled, renamed) is
// rewritten at start for the running one. Without an entry nothing happens: the program never
// enables autorun by itself.

#include <QString>
#include <functional>
#include <optional>

// What healing needs of the platform; tests replace it.
struct LogonEntryHost {
    // The executable the entry in place starts: none when there is no entry, empty when the
    // entry names none that can be read.
    std::function<std::optional<QString>()> registeredExecutable;
    // Why users other than administrators and the system could replace the executable, for one
    // diagnostic line; empty when they cannot.
    std::function<QString(const QString& exePath)> replaceableBecause;
    // The registration of "Enable autorun": 0 or its failure status, reported by itself.
    std::function<int()> add;
    // Whether two spellings of a path that differ only in case name one file.
    Qt::CaseSensitivity pathCase = Qt::CaseSensitive;
};

// Re-registers the entry for runningExe when it names another executable: one line "Autorun
// updated: OLD -> NEW", or one line why the entry was left as it is. Shows no box.
void healLogonEntry(const QString& runningExe, const LogonEntryHost& host);

// healLogonEntry for this platform's entry and the running executable.
void healAutorun();

// The command of the first Exec action of a task definition, without surrounding quotes; empty
// when there is none or the definition cannot be parsed.
QString taskCommand(const QString& taskXml);
// The program of the Exec key of a Desktop Entry as a launcher would start it (the inverse of
// desktopExecArgument); empty when there is no Exec key.
QString autostartProgram(const QString& entryText);
