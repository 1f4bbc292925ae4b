// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProcessHardening.h"

#include <QFile>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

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
