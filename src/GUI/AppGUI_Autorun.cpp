// SPDX-License-Identifier: GPL-3.0-or-later
#include "AppGUI.h"
#include "Autorun.h"
#include "Dialogs.h"
#include "Resources.h"

#include <QDir>

namespace {

// What the user can do about a failed "add"; empty where the status says it all.
QString addFailureAdvice(int err) {
    if (err != AUTORUN_EXECUTABLE_REPLACEABLE)
        return {};
#ifdef Q_OS_WIN
    return QStringLiteral(
               "Autorun would start %1 with administrator rights at every log-on, but users "
               "other than administrators can change this file or its folder, and whatever they "
               "put there would run with those rights.\n\nInstall the program in a folder that "
               "only administrators can change, such as Program Files, and enable autorun from "
               "the installed copy.")
        .arg(QDir::toNativeSeparators(executableFilePath()));
#else
    return QStringLiteral(
               "Autorun would start %1 with your rights at every log-on, but users other than "
               "you and root can change this file or a folder above it, and whatever they put "
               "there would run as you.\n\nInstall the program in a folder that only you or "
               "root can change, such as /usr/bin or a folder of your own home, and enable "
               "autorun from the installed copy.")
        .arg(executableFilePath());
#endif
}

} // namespace

void ORVANE_GUI::autorunTaskRun(const QString& action) {
    const int err = autorunTask(action);
    if (err == AUTORUN_TEMPLATE_UNUSABLE) {
        // Reported on stdout by autorunTask; there is no task to speak of.
    } else if (err != 0 && action == QLatin1String("add")) {
        alert(QStringLiteral("Error"),
              QStringLiteral("Failed to %1 autorun task. Error=%2").arg(action).arg(err),
              QMessageBox::Critical, addFailureAdvice(err));
    } else {
        alert(QStringLiteral("Success"),
              QStringLiteral("Autorun on system startup %1")
                  .arg(action == QLatin1String("add") ? QStringLiteral("Enabled")
                                                      : QStringLiteral("Disabled")),
              QMessageBox::Information);
    }
    // A window started in the tray is still minimized; the box must not leave it on the
    // taskbar.
    if (isMinimized()) {
        showMinimized();
        minimizeToTray();
    }
}
