// SPDX-License-Identifier: GPL-3.0-or-later
#include "Resources.h"

#include <QCoreApplication>
#include <QFileInfo>

QString executableFilePath() {
    // Linux names the running image here, whatever the command line said.
    const QString fromProc = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    if (!fromProc.isEmpty())
        return fromProc;
    return QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QString();
}
