// SPDX-License-Identifier: GPL-3.0-or-later
#include "OwnFiles_posix.h"

#include <unistd.h>

// Reads a path's attributes without following a link, then refuses links and other users' files.
std::optional<std::string> notOwnPath(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return std::nullopt;
    return notOwnAttributes(info);
}

std::optional<std::string> notOwnAttributes(const struct stat& info) {
    // Tested before the owner, so a link is refused even when the effective user owns it.
    if (S_ISLNK(info.st_mode))
        return std::string("is a symbolic link, which is never followed");
    if (info.st_uid != ::geteuid())
        return "belongs to another user (uid " + std::to_string(info.st_uid) + ")";
    return std::nullopt;
}
