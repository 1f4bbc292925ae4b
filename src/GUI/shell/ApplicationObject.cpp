// SPDX-License-Identifier: GPL-3.0-or-later
#include "ApplicationObject.h"

#include "Resources.h"

#include <string>

std::unique_ptr<QApplication> makeApplication() {
    // QApplication keeps references to both for its whole life.
    static std::string programName = executableFilePath().toLocal8Bit().toStdString();
    static char* argv[] = {programName.data(), nullptr};
    static int argc = 1;
    if (programName.empty())
        programName = "orvane";
    argv[0] = programName.data();
    auto app = std::make_unique<QApplication>(argc, argv);
    // A Wayland desktop finds a window's name and icon only through the launcher entry that its
    // application id names: the one the package installs.
    QGuiApplication::setDesktopFileName(QStringLiteral(ORVANE_APP_ID));
    return app;
}
