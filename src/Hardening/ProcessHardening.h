// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>
#include <string>
#include <vector>

// What an elevated program must not take from its caller. Called first in main, before any
// library is loaded at run time and before Qt reads its variables. Returns the lines that tell
// what was not taken, to be printed once the program has said that it starts.
std::vector<std::string> hardenProcess();

// One implementation per platform.
// Windows: libraries load only from the system folder and the executable's own folder, never
// from PATH or the current directory. Elsewhere the dynamic loader is already done with its
// variables by the time main runs (and ignores them itself in set-user-id programs).
void restrictLibraryLoading();
// Windows: always, since the manifest requires administrator rights. POSIX: the effective user
// is root, or the effective user or group differs from the real one.
bool runsElevated();
// For an elevated process. POSIX: HOME and the XDG base folders are taken from the environment
// only where they name a folder of the effective user's alone that nobody else can swap, written
// without "." or ".." (PathEnd::OwnFolder), so that every file made under it lies where it was
// judged; otherwise HOME becomes that user's home from the password database and the XDG folder
// its default under it; one line each, returned, names the variable. The XDG search paths go, for
// their defaults. So the settings, the log, the lock and the autostart entry never lie where the
// caller's environment points (sudo -E, a root shell that kept a user's HOME). Windows: nothing;
// the profile's folders come from the system, never from the environment.
std::vector<std::string> restrictUserFolders();
// The names of the variables in this process's environment, and the removal of one, for the
// system and the C library alike.
QStringList environmentVariableNames();
void removeEnvironmentVariable(const QString& name);
// Windows: the system's lookup of a variable, and with it Qt's, ignores the case of its name.
Qt::CaseSensitivity environmentNameCase();

// A name that starts with "QT_" or "QML", as Qt names its variables.
bool isQtVariableName(const QString& name);
