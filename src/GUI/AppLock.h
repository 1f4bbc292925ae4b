#pragma once

#include <QString>
#include <cstdint>

// The single-instance lock: one lock file per executable path in the per-user temporary
// directory, held by a running instance for the whole life of its process.

enum class PathStyle { Posix, Windows };
PathStyle nativePathStyle();

// The lock file's name for an absolute executable path: the path normalised (separators unified,
// "." and ".." resolved, letter case and links left alone), the last component's extension
// removed, "/" and "\" turned into "-", ":" removed, ".lock" appended.
// D:\Apps\Fan Control\app.exe gives "D-Apps-Fan Control-app.lock".
QString lockFileName(const QString& absoluteExecutablePath, PathStyle style = nativePathStyle());

// The per-user temporary directory: $XDG_RUNTIME_DIR when set on Linux, else the system's.
QString lockDirectory();

// The path by which the executable was started (argv0, or the system's own copy of it where
// argv is not faithful). A bare name without a directory was found by a search of the system,
// so it names the running executable's own path rather than a file in the current directory.
QString startedExecutablePath(const char* argv0);

// Where the lock file for an executable started as startedPath lies: startedPath made absolute
// against the current directory, named by lockFileName, in lockDirectory, in native form.
QString lockFilePath(const QString& startedPath);

// Holds the lock on the file at path from construction to destruction (for the program: until
// the process ends; the system releases it then, also after a crash). Throws
// std::runtime_error when another process holds it or the file cannot be opened.
//
// Windows: a file left by an ended instance is deleted, then created anew exclusively and kept
// open without delete sharing, so a running instance's file cannot be deleted. Elsewhere an
// open file can be deleted, so the file is never deleted: it is opened (never through a
// symbolic link) and held with an exclusive advisory lock, which the system drops with the
// process.
class AppLock {
public:
    explicit AppLock(const QString& path);
    ~AppLock();
    AppLock(const AppLock&) = delete;
    AppLock& operator=(const AppLock&) = delete;

private:
    std::intptr_t _handle;
};
