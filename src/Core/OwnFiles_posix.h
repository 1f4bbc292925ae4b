// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <sys/stat.h>

// A file or folder that the program writes to in the user's folders. Writing through a symbolic
// link goes wherever it points, and a path of another user's can have one put there at any
// time: an elevated program must not let anyone else decide where its writes go.

// Why path may not be written ("is a symbolic link, which is never followed", "belongs to
// another user (uid 1000)"), or nothing when it is absent or the effective user's own. The path
// itself is examined, never what a link names.
std::optional<std::string> notOwnPath(const std::string& path);

// The same for attributes already read, by lstat of a path or fstat of what was opened without
// following links.
std::optional<std::string> notOwnAttributes(const struct stat& info);
