// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <optional>

// The platform side of the settings store: its files, where it is kept in files.

// A file of the store that is in the way.
struct SettingsObstacle {
    QString storeFile;   // the file the store writes
    QString description; // "PATH is a FIFO"
};

// The first of the files that QSettings reads for organization/application, or the lock it
// takes to write, that exists and is not a regular file once links are followed, or of the file
// it writes, its lock and their folder, one that is a symbolic link or another user's; nothing
// when there is none, and always nothing where the store is no file.
std::optional<SettingsObstacle> settingsObstacle(const QString& organization,
                                                 const QString& application);

// Readies the lock that QSettings takes to write the store kept at fileName, so that the write
// does not wait for it: Qt waits until a lock file that names no live holder is 30 s old (one
// left empty by a program killed while taking it, say), the window and the fail-safe frozen
// meanwhile. Returns why the store cannot be written now; always nothing where it is no file.
std::optional<QString> settingsLockReady(const QString& fileName);

// Why writing the store kept at fileName has just failed, as far as can be found out afterwards.
QString settingsWriteFailure(const QString& fileName);
