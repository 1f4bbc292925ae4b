// SPDX-License-Identifier: GPL-3.0-or-later
#include "Autorun.h"
#include "Resources.h"

#include <QStandardPaths>

// The desktop's equivalent of a log-on task: an XDG autostart entry of the user.
int autorunTask(const QString& action) {
    const QString entryPath =
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
        QStringLiteral("/autostart/orvane.desktop");
    if (action == QLatin1String("add"))
        return addAutostartEntry(executableFilePath(),
                                 resourcePath(QStringLiteral("orvane.desktop")), entryPath);
    return removeAutostartEntry(entryPath);
}
