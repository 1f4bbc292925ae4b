// SPDX-License-Identifier: GPL-3.0-or-later
#include "AppGUI.h"
#include "AppLock.h"
#include "Diagnostics.h"
#include "ProcessHardening.h"
#include "ProgramLog.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace {

// Held until the process ends; the system releases it then.
void createAppLockFile(const char* argv0) {
    [[maybe_unused]] static const AppLock* const lock =
        new AppLock(lockFilePath(startedExecutablePath(argv0)));
}

} // namespace

namespace orvane {

// The program proper; the entry below runs it.
int main(int argc, char* argv[]) {
    try {
        createAppLockFile(argc > 0 ? argv[0] : nullptr);
    } catch (const LockHeldElsewhere&) {
        errorExit(QStringLiteral("Another instance of this app is already running"));
    } catch (const std::exception& error) {
        // Not another instance: a lock that cannot be used, which the user can put right.
        printDiagnostic(error.what());
        errorExit(QStringLiteral("Couldn't take the single-instance lock."),
                  QString::fromUtf8(error.what()));
    }
    const bool startMinimized =
        std::any_of(argv + std::min(argc, 1), argv + argc,
                    [](const char* arg) { return std::strcmp(arg, "--minimized") == 0; });
    return runApp(startMinimized);
}

} // namespace orvane

int main(int argc, char* argv[]) {
    const std::vector<std::string> notTaken = hardenProcess();
    // Open before the first line, so that the log holds it too; stdout starts with it all the same.
    const std::optional<std::string> noLog = startProgramLog();
    printDiagnostic("Starting");
    for (const std::string& line : notTaken)
        printDiagnostic(line);
    if (noLog)
        printDiagnostic(*noLog);
    return orvane::main(argc, argv);
}
