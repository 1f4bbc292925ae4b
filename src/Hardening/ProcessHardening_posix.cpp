// SPDX-License-Identifier: GPL-3.0-or-later
#include "OwnFiles_posix.h"
#include "ProcessHardening.h"

#include <QFile>
#include <array>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <string>
#include <unistd.h>
#include <vector>

// Answers the process-hardening questions for POSIX systems from the user and group ids and from
// the environment. Names pass through QFile's decodeName and encodeName, a matching pair, so that
// a listed name can be handed back for removal. restrictUserFolders changes the environment
// itself, so it has to run before the code that reads these folders from it.
extern char** environ;

void restrictLibraryLoading() {}

bool runsElevated() {
    return geteuid() == 0 || geteuid() != getuid() || getegid() != getgid();
}

QStringList environmentVariableNames() {
    QStringList names;
    for (char** entry = environ; entry && *entry; ++entry) {
        const char* equals = std::strchr(*entry, '=');
        // An entry without "=" is taken whole as a name.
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
        // Taken as written: with no "." or ".." in it, every later use names the folder judged.
        if (!value || !replaceableBecause(value, PathEnd::OwnFolder))
            continue;
        // Built before the unsetenv, since value points into the environment.
        told.push_back(std::string("Not taking ") + name + " from the environment: " + value +
                       " is not a folder of this user's alone");
        ::unsetenv(name);
    }
    // After the loop, which may itself have unset HOME. Without an absolute folder in the password
    // database HOME stays unset.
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
