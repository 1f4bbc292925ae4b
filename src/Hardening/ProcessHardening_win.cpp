// SPDX-License-Identifier: GPL-3.0-or-later
#include "Diagnostics.h"
#include "ProcessHardening.h"

#include <cstdlib>
#include <string>
#include <windows.h>

void restrictLibraryLoading() {
    // Also for the libraries that Qt and the system load on demand later on.
    if (!SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32 |
                                  LOAD_LIBRARY_SEARCH_APPLICATION_DIR)) {
        printDiagnostic("Could not restrict where libraries are loaded from: error " +
                        std::to_string(GetLastError()));
    }
}

bool runsElevated() {
    return true;
}

QStringList environmentVariableNames() {
    QStringList names;
    wchar_t* const block = GetEnvironmentStringsW();
    if (!block)
        return names;
    // "NAME=value" strings one after the other, ended by an empty one. The system's own
    // entries for the drives' current folders start with "=".
    for (const wchar_t* entry = block; *entry; entry += std::wcslen(entry) + 1) {
        const QString text = QString::fromWCharArray(entry);
        names << text.left(text.indexOf(u'=', 1));
    }
    FreeEnvironmentStringsW(block);
    return names;
}

void removeEnvironmentVariable(const QString& name) {
    const std::wstring wide = name.toStdWString();
    // The C library's copy, which Qt reads, and the system's, which child processes inherit.
    _wputenv_s(wide.c_str(), L"");
    SetEnvironmentVariableW(wide.c_str(), nullptr);
}

Qt::CaseSensitivity environmentNameCase() {
    return Qt::CaseInsensitive;
}

std::vector<std::string> restrictUserFolders() {
    return {};
}
