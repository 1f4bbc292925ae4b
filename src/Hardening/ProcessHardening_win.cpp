// SPDX-License-Identifier: GPL-3.0-or-later
#include "Diagnostics.h"
#include "ProcessHardening.h"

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

std::vector<std::string> restrictUserFolders() {
    return {};
}
