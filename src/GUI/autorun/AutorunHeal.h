// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A log-on entry whose executable is gone (moved, reinstalled elsewhere, deleted) is pointed at
// the running copy at start. An entry whose executable still exists is the user's choice and
// stays, also when another copy runs; everything else of the entry (disabled or not, its
// arguments, what the user added) stays too. Without an entry nothing happens: the program never
// enables autorun by itself.

#include <QString>
#include <functional>
#include <optional>

// What healing needs of the platform; tests replace it.
struct LogonEntryHost {
    // The executable the entry in place starts: none when there is no entry, empty when the
    // entry names none that can be read.
    std::function<std::optional<QString>()> registeredExecutable;
    // Whether a path names an executable regular file, one the entry can still start.
    std::function<bool(const QString& path)> isExecutableFile;
    // Why someone could replace the executable, for one diagnostic line; empty when nobody can
    // but administrators and the system (Windows), root and the user (elsewhere).
    std::function<QString(const QString& exePath)> replaceableBecause;
    // Points the entry in place at exePath, changing nothing else of it: 0 or its failure
    // status, reported by itself.
    std::function<int(const QString& exePath)> repoint;
    // Whether two spellings of a path that differ only in case name one file.
    Qt::CaseSensitivity pathCase = Qt::CaseSensitive;
};

// Whether an entry that starts `registered` is to be pointed at exePath: only when it names an
// executable that no longer exists or is no executable regular file. Never for a copy at
// another path while the registered one exists, nor for an entry that names nothing.
bool entryNeedsRepointing(const std::optional<QString>& registered, const QString& exePath,
                          const LogonEntryHost& host);

// Points the entry at exePath when entryNeedsRepointing says so: one line "Autorun updated:
// OLD -> NEW", or one line why it was left as it is. Shows no box.
void healLogonEntry(const QString& exePath, const LogonEntryHost& host);

// This platform's entry.
LogonEntryHost logonEntryHost();
// healLogonEntry for this platform's entry and the running executable.
void healAutorun();

// An executable regular file as QFileInfo sees it (links followed).
bool isExecutableFile(const QString& path);

// The command of the first Exec action of a task definition, without surrounding quotes; empty
// when there is none or the definition cannot be parsed.
QString taskCommand(const QString& taskXml);
// The definition with that command replaced by exePath and nothing else changed; empty when it
// has no command to replace.
QString withTaskCommand(const QString& taskXml, const QString& exePath);
// The program of the Exec key of a Desktop Entry as a launcher would start it (the inverse of
// desktopExecArgument); empty when there is no Exec key.
QString autostartProgram(const QString& entryText);
// The entry with that program replaced by exePath, its arguments and every other line as they
// were; empty when it has no Exec key.
QString withAutostartProgram(const QString& entryText, const QString& exePath);
