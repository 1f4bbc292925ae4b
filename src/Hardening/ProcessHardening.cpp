// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProcessHardening.h"

bool isQtVariableName(const QString& name) {
    return name.startsWith(QLatin1String("QT_"), environmentNameCase()) ||
           name.startsWith(QLatin1String("QML"), environmentNameCase());
}

std::vector<std::string> hardenProcess() {
    restrictLibraryLoading();
    // A program of the user's own, not elevated, keeps the user's Qt choices: they are how the
    // platform is meant to be set (QT_QPA_PLATFORM=wayland, a desktop's platform theme or style),
    // and they give the user no power the user did not have.
    if (!runsElevated()) {
        return {};
    }
    // Every variable Qt reads, not a list of the known ones: besides the plugin paths, others end
    // the process (QT_FATAL_WARNINGS) or load a library by name (QT_LOAD_TESTABILITY), and each
    // Qt release adds more. A hostile program of the user can set them for every program it
    // starts, and in HKCU\Environment for every log-on.
    for (const QString& name : environmentVariableNames()) {
        if (isQtVariableName(name)) {
            removeEnvironmentVariable(name);
        }
    }
    return restrictUserFolders();
}
