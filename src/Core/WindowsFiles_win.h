// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <optional>
#include <windows.h>

// The profile's own local application data folder, from the shell rather than LOCALAPPDATA: the
// elevated program takes no path from the user's environment. Throws std::runtime_error.
std::filesystem::path localAppDataFolder();

// Never through a link: a junction or symbolic link is opened itself, not what it points to.
// INVALID_HANDLE_VALUE on failure, with the reason in GetLastError().
HANDLE openNoFollow(const std::filesystem::path& path, DWORD access, DWORD share, DWORD creation,
                    DWORD flags = 0);

enum class FileKind { File, Folder, Link };

// What a handle from openNoFollow was opened on; nullopt when its attributes cannot be read, with
// the reason in GetLastError(). Wine answers for a link only by path, so the path counts too.
std::optional<FileKind> fileKind(HANDLE handle, const std::filesystem::path& path);

// What a handle opened with DELETE access is on (itself, a link too) takes the name target,
// replacing what has it there: a link under that name is replaced, never followed. False on
// failure, with the reason in GetLastError().
bool renameThroughHandle(HANDLE handle, const std::filesystem::path& target);

// What a handle opened with DELETE access is on goes once its last handle is closed. False on
// failure, with the reason in GetLastError().
bool deleteThroughHandle(HANDLE handle);
