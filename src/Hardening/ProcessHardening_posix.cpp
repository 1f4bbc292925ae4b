// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProcessHardening.h"

#include <QFile>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Whether path names a folder that nobody but the effective user and root can change or swap:
// the folder is that user's and closed to others' writes, and every folder above it is that
// user's or root's and closed to others' writes unless sticky (as /tmp: others may then neither
// rename nor remove what is in it). Links are not followed anywhere on the way. Folders still
// missing are made by the program itself, in the first one that exists.
bool ownFolder(const char* path) {
    std::filesystem::path folder = std::filesystem::path(path).lexically_normal();
    if (!folder.is_absolute())
        return false;
    if (!folder.has_filename() && folder != folder.root_path())
        folder = folder.parent_path(); // a trailing separator
    bool itself = true;                // the first folder that exists: the one written in
    for (std::filesystem::path current = folder;; current = current.parent_path()) {
        struct stat info {};
        if (::lstat(current.c_str(), &info) != 0) {
            if (errno != ENOENT || current == current.root_path())
                return false;
            continue;
        }
        if (!S_ISDIR(info.st_mode))
            return false;
        if (info.st_uid != ::geteuid() && (itself || info.st_uid != 0))
            return false;
        const bool othersWrite = (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
        if (othersWrite && (itself || (info.st_mode & S_ISVTX) == 0))
            return false;
        if (current == current.root_path())
            return true;
        itself = false;
    }
}

} // namespace

extern char** environ;

void restrictLibraryLoading() {}

bool runsElevated() {
    return geteuid() == 0 || geteuid() != getuid() || getegid() != getgid();
}

QStringList environmentVariableNames() {
    QStringList names;
    for (char** entry = environ; entry && *entry; ++entry) {
        const char* equals = std::strchr(*entry, '=');
        names << QFile::decodeName(
            QByteArray(*entry, equals ? equals - *entry : qsizetype(std::strlen(*entry))));
    }
    return names;
}

void removeEnvironmentVariable(const QString& name) {
    ::unsetenv(QFile::encodeName(name).constData());
}

Qt::CaseSensitivity environmentNameCase() {
    return Qt::CaseSensitive;
}

std::vector<std::string> restrictUserFolders() {
    std::vector<std::string> told;
    constexpr std::array FOLDERS{"HOME",           "XDG_CONFIG_HOME", "XDG_DATA_HOME",
                                 "XDG_STATE_HOME", "XDG_CACHE_HOME",  "XDG_RUNTIME_DIR"};
    for (const char* name : FOLDERS) {
        const char* value = std::getenv(name);
        if (!value || ownFolder(value))
            continue;
        told.push_back(std::string("Not taking ") + name + " from the environment: " + value +
                       " is not a folder of this user's alone");
        ::unsetenv(name);
    }
    if (!std::getenv("HOME")) {
        const passwd* user = ::getpwuid(::geteuid());
        if (user && user->pw_dir && user->pw_dir[0] == '/')
            ::setenv("HOME", user->pw_dir, 1);
    }
    // Where configuration and data are searched for: the system's own defaults.
    ::unsetenv("XDG_CONFIG_DIRS");
    ::unsetenv("XDG_DATA_DIRS");
    return told;
}
