// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The real program's main window as the X server of a display shows it.

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

// Whether the program's window on that display is shown within 15 s. The program shows it only
// once it runs completely, so the watches it sets up at start are in place by then.
inline bool programWindowShown(const QString& display) {
    QProcess search;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display);
    search.setProcessEnvironment(env);
    search.start("timeout",
                 {"15", "xdotool", "search", "--sync", "--onlyvisible", "--name", "^Orvane$"});
    return search.waitForFinished(30000) && search.exitCode() == 0;
}
