// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <cstdint>
#include <stdexcept>

// The single-instance lock: one lock file per executable path in the per-user temporary
// directory, held by a running instance for the whole life of its process.

enum class PathStyle { Posix, Windows };
PathStyle nativePathStyle();

// The lock file's name for an absolute executable path: the path normalised (separators unified,
// "." and ".." resolved, letter case and links left alone), the last component's extension
// removed, "/" and "\" turned into "-", ":" removed, ".lock" appended.
// D:\Apps\Fan Control\app.exe gives "D-Apps-Fan Control-app.lock".
QString lockFileName(const QString& absoluteExecutablePath, PathStyle style = nativePathStyle());

// The per-user temporary directory, never one that other users share and never one named by
// the environment of the elevated Windows program. Linux: $XDG_RUNTIME_DIR when it is a folder of
// this user's with mode 0700, else the program's state folder in the user's home (where the log
// lies too), created with mode 0700 when missing, which must be this user's and closed to
// others' writes. Windows: Temp in the profile's local application data folder, created when
// missing. Throws std::runtime_error, naming the folder, when there is no such folder.
QString lockDirectory();

// The path by which the executable was started (argv0, or the system's own copy of it where
// argv is not faithful). A bare name without a directory was found by a search of the system,
// so it names the running executable's own path rather than a file in the current directory.
QString startedExecutablePath(const char* argv0);

// Where the lock file for an executable started as startedPath lies: startedPath made absolute
// against the current directory, named by lockFileName, in lockDirectory, in native form.
QString lockFilePath(const QString& startedPath);

// The one refusal that means "another process holds the lock"; every other failure to take it
// is a plain std::runtime_error.
class LockHeldElsewhere : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Holds the lock on the file at path from construction to destruction (for the program: until
// the process ends; the system releases it then, also after a crash). Throws LockHeldElsewhere
// when another process holds it, std::runtime_error when the file cannot be used. A link is never
// followed: a lock file that is one is refused, and so on Windows is a folder that is one; on
// Linux so is a lock file that is not a regular file (a FIFO, a device).
//
// Windows: a file left by an ended instance is deleted, then created anew exclusively and kept
// open without delete sharing, so a running instance's file cannot be deleted. The file left
// behind is deleted through a handle opened on it while its folder is held open, so neither can
// be swapped between the check and the deletion. Elsewhere an open file can be deleted, so the file
// is never deleted: it is opened (never through a symbolic link) and held with an exclusive
// advisory lock, which the system drops with the process.
class AppLock {
public:
    explicit AppLock(const QString& path);
    ~AppLock();
    AppLock(const AppLock&) = delete;
    AppLock& operator=(const AppLock&) = delete;

private:
    std::intptr_t _handle;
};
