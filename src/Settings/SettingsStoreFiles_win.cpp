// SPDX-License-Identifier: GPL-3.0-or-later
// The native store is the registry here: no file can stand in its way.
#include "SettingsStoreFiles.h"

std::optional<SettingsObstacle> settingsObstacle(const QString&, const QString&) {
    return std::nullopt;
}

std::optional<QString> settingsLockReady(const QString&) {
    return std::nullopt;
}

QString settingsWriteFailure(const QString&) {
    return QStringLiteral("the registry refused the change");
}
