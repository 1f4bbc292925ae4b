#include "AppGUI.h"
#include "Autorun.h"
#include "Dialogs.h"

void ORVANE_GUI::autorunTaskRun(const QString& action) {
    const int err = autorunTask(action);
    if (err == AUTORUN_TEMPLATE_UNUSABLE) {
        // Reported on stdout by autorunTask; there is no task to speak of.
    } else if (err != 0 && action == QLatin1String("add")) {
        alert(QStringLiteral("Error"),
              QStringLiteral("Failed to %1 autorun task. Error=%2").arg(action).arg(err),
              QMessageBox::Critical);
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
        hide();
    }
}
