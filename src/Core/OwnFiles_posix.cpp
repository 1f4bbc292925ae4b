// SPDX-License-Identifier: GPL-3.0-or-later
#include "OwnFiles_posix.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <stdexcept>
#include <unistd.h>

namespace {

// Falls back to the bare number when the account database has no name for the owner, so a message
// can read "nobody (uid 65534)" or just "uid 65534".
std::string accountName(uid_t uid) {
    const std::string number = "uid " + std::to_string(uid);
    const passwd* account = ::getpwuid(uid);
    return account && account->pw_name ? std::string(account->pw_name) + " (" + number + ")"
                                       : number;
}

// The mask drops the file type bits and keeps the permissions with setuid, setgid and sticky:
// 0100644 gives "644", 041777 gives "1777". That is at most four digits, so the buffer holds them
// and the terminator.
std::string modeText(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%o", static_cast<unsigned>(mode & 07777));
    return text;
}

// Why others could change the file or folder at path with these attributes.
std::optional<std::string> othersMayChange(const std::string& path, const struct stat& info,
                                           bool rootMayOwn, bool stickyProtects) {
    // Links come first, since the owner and mode lstat reports for one say nothing about what it
    // points to.
    if (S_ISLNK(info.st_mode))
        return path + " is a symbolic link";
    if (info.st_uid != ::geteuid() && (!rootMayOwn || info.st_uid != 0))
        return accountName(info.st_uid) + " owns " + path;
    const bool othersWrite = (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    // A folder of mode 1777 passes when stickyProtects is set, while 777 is refused either way.
    if (othersWrite && !(stickyProtects && (info.st_mode & S_ISVTX) != 0))
        return "others may change " + path + " (mode " + modeText(info.st_mode) + ")";
    return std::nullopt;
}

} // namespace

std::optional<std::string> notOwnPath(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return std::nullopt;
    return notOwnAttributes(info);
}

std::optional<std::string> notOwnAttributes(const struct stat& info) {
    if (S_ISLNK(info.st_mode))
        return std::string("is a symbolic link, which is never followed");
    // Root's files are refused too, unless the process itself runs as root; othersMayChange can be
    // told to accept them.
    if (info.st_uid != ::geteuid())
        return "belongs to another user (uid " + std::to_string(info.st_uid) + ")";
    return std::nullopt;
}

int openOwnFolder(const std::filesystem::path& folder, const std::string& kind) {
    const int handle = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (handle < 0) {
        // Saved at once, because building the message may itself change errno.
        const int error = errno;
        if (error == ELOOP || error == ENOTDIR)
            throw std::runtime_error("The " + kind + " " + folder.string() +
                                     " is a symbolic link or not a folder");
        throw std::runtime_error("Cannot open the " + kind + " " + folder.string() + ": " +
                                 std::strerror(error));
    }
    // Reads the attributes from the descriptor, so they are those of the folder now open even if
    // the path has come to name another.
    struct stat status {};
    if (::fstat(handle, &status) != 0) {
        const int error = errno;
        ::close(handle);
        throw std::runtime_error("Cannot read the attributes of the " + kind + " " +
                                 folder.string() + ": " + std::strerror(error));
    }
    // Opened without following links: what is wrong can only be its owner.
    if (const auto wrong = notOwnAttributes(status)) {
        ::close(handle);
        throw std::runtime_error("The " + kind + " " + folder.string() + " " + *wrong);
    }
    // The caller owns the descriptor from here and must close it; each throw above leaves none
    // open.
    return handle;
}

std::optional<std::string> replaceableBecause(const std::filesystem::path& path, PathEnd end) {
    if (!path.is_absolute())
        return path.string() + " is not an absolute path";
    for (const auto& part : path)
        if (part == "." || part == "..")
            return path.string() + " has a \".\" or \"..\" component";
    // Without those, normal form only drops repeated and trailing separators, as the kernel does.
    std::filesystem::path current = path.lexically_normal();
    // "/opt//x/" normalises to "/opt/x/", whose last component is empty; its parent is "/opt/x",
    // the same folder. Without this step that folder would be examined twice, the second time as
    // one above.
    if (!current.has_filename() && current != current.root_path())
        current = current.parent_path();
    bool itself = true; // what path names, or the first folder that exists on the way to it
    for (;; current = current.parent_path()) {
        const std::string text = current.string();
        struct stat info {};
        if (::lstat(current.c_str(), &info) != 0) {
            const int error = errno;
            // Going on leaves itself true, so the first folder that exists gets the strict check:
            // for /home/u/a/b with a missing, /home/u must be the effective user's and closed to
            // others, sticky or not.
            if (error == ENOENT && itself && end == PathEnd::OwnFolder &&
                current != current.root_path())
                continue;
            return text + " cannot be examined: " + std::strerror(error);
        }
        const bool file = itself && end == PathEnd::OwnedFile;
        // A link passes this test so that othersMayChange can name it as one.
        if (!S_ISLNK(info.st_mode) && !(file ? S_ISREG(info.st_mode) : S_ISDIR(info.st_mode)))
            return text + (file ? " is not a regular file" : " is not a folder");
        // What is written in or run must be closed to others; a folder above only must not be
        // renamed or removed by them.
        if (auto problem = othersMayChange(text, info, !itself || file, !itself))
            return problem;
        // The root is its own parent, so the walk must end here.
        if (current == current.root_path())
            return std::nullopt;
        itself = false;
    }
}
