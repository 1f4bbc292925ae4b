// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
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

// The folder opened as itself, never through a link (O_DIRECTORY | O_NOFOLLOW), and the
// effective user's own: a descriptor to open, rename and delete the files in it by name without
// anyone swapping the folder meanwhile. Throws std::runtime_error naming it as kind ("log
// folder") and the problem.
int openOwnFolder(const std::filesystem::path& folder, const std::string& kind);

// What a path must name for replaceableBecause.
enum class PathEnd {
    // A folder of the effective user's, closed to others' writes; folders still missing at its
    // end are made later by the program, in the first one that exists, which must be such a folder.
    OwnFolder,
    // A regular file of root's or the effective user's, closed to others' writes.
    OwnedFile,
};

// Why someone other than root and the effective user could change what path names or put
// something else in its place, in a few words ("others may change /opt/x (mode 777)", "nobody
// (uid 65534) owns /opt/x", "/opt/x is a symbolic link"); nothing when nobody can. Besides what
// path names itself, every folder above it up to "/" must be a folder (never a link), root's or
// that user's, and closed to others' writes unless sticky (as /tmp: others may then neither
// rename nor remove what is in it). The path is taken as the kernel takes it: it must be
// absolute, and a "." or ".." component is refused, since where ".." leads depends on the links
// before it, which a check of the text cannot see.
std::optional<std::string> replaceableBecause(const std::filesystem::path& path, PathEnd end);
