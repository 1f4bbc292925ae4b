// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMap>
#include <QString>

// The per-user settings store of organization/application as a new process would read it: every
// key with its value as text. Read past QSettings, whose objects share in one process what they
// read and wrote, so that what it returns is what reached the system's store. An absent store is
// empty; a store that cannot be read fails the current test.
QMap<QString, QString> storeOnDisk(const QString& organization, const QString& application);
