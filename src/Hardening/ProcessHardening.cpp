// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProcessHardening.h"

#include <QtGlobal>
#include <array>

namespace {

// Where Qt looks for plugins and QML modules, and which plugins it picks: in an elevated process
// these would load code that the user's environment names (a hostile program of the user can
// set them for every program it starts, and in HKCU\Environment for every log-on).
constexpr std::array QT_LOADING_VARIABLES{
    "QT_PLUGIN_PATH",         "QT_QPA_PLATFORM_PLUGIN_PATH",
    "QT_QPA_PLATFORM",        "QT_QPA_PLATFORMTHEME",
    "QT_QPA_GENERIC_PLUGINS", "QT_STYLE_OVERRIDE",
    "QT_IM_MODULE",           "QML2_IMPORT_PATH",
    "QML_IMPORT_PATH",        "QT_DEBUG_PLUGINS",
};

} // namespace

std::vector<std::string> hardenProcess() {
    restrictLibraryLoading();
    // A program of the user's own, not elevated, keeps the user's Qt choices: they are how the
    // platform is meant to be set (QT_QPA_PLATFORM=wayland, a desktop's platform theme or style),
    // and they give the user no power the user did not have.
    if (!runsElevated()) {
        return {};
    }
    for (const char* name : QT_LOADING_VARIABLES) {
        qunsetenv(name);
    }
    return restrictUserFolders();
}
