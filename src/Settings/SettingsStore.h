// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "StoredValue.h"

#include <QString>
#include <QVariant>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QSettings;

// The per-user settings store (QSettings, user scope, kept where and as the native format keeps
// it, SettingsStoreValues.h) that never blocks and tells when it fails. Changes are held here and
// reach the store only on save(), which first checks the store's files again and then writes at
// once.
//
// Where the store is a file, a file that Qt would read or lock and that is not a regular file
// (a FIFO, a directory, a socket, a device) could block every start or every write for good, and
// a file, lock or folder of the store that is a symbolic link or another user's would let
// someone else decide where the writes go: then the store is not opened at all, and the values
// live in memory for this run only.
class SettingsStore {
public:
    SettingsStore(const QString& organization, const QString& application);
    ~SettingsStore();
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    // Where the store is kept: its file, or its registry key on Windows.
    QString fileName() const;
    // Why the store is not used in this run ("PATH is a FIFO"), or nothing when it is.
    const std::optional<QString>& unusable() const { return _unusable; }

    // The value of key, changes not yet saved included. A value is never decoded as a serialized
    // type: one that is not plain text or a number is told as such.
    StoredValue value(const QString& key) const;
    // Takes text, whole numbers and booleans, which the store keeps as plain text and numbers.
    void setValue(const QString& key, const QVariant& value);
    // Removes every key.
    void clear();

    // Writes the changes made since the last save that worked. Returns why the write failed, or
    // nothing when it worked; what failed is tried again by the next save.
    std::optional<QString> save();

private:
    void open();

    QString _organization, _application;
    std::optional<QString> _unusable;
    QString _unusableFileName;
    std::unique_ptr<QSettings> _settings; // absent while unusable
    bool _cleared = false;                // every key removed, not yet written
    // Not yet written, one per key, in the order first made.
    std::vector<std::pair<QString, QVariant>> _changes;
};
