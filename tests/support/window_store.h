// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QVariant>

// The per-user settings store of organization/application as a new process would read it: every
// key with its value as text. Read past QSettings, whose objects share in one process what they
// read and wrote, so that what it returns is what reached the system's store. An absent store is
// empty; a store that cannot be read fails the current test.
QMap<QString, QString> storeOnDisk(const QString& organization, const QString& application);

// Replaces what the store of organization/application holds with values, written by Qt's native
// format as another program would write them: where the store is a file, into a new file that
// then takes the store's place, so that no QSettings object of this process holds what was
// written (the program's store, in this process, reads the file as a new process would). Fails
// the current test when it cannot.
void replaceStoreOnDisk(const QString& organization, const QString& application,
                        const QList<QPair<QString, QVariant>>& values);

#ifdef Q_OS_WIN
// Windows: writes a value of a registry type (REG_DWORD, REG_BINARY, ...) with these bytes
// straight into the store's key, as reg.exe or another program would; key as the store names
// it ("app/failsafe_is_on_flag"). Fails the current test when it cannot.
void storeRegistryValue(const QString& organization, const QString& application, const QString& key,
                        unsigned long type, const QByteArray& data);
#endif
