// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "StoredValue.h"

#include <QSettings>

// How the store's values are kept on each platform, read so that no stored value is ever
// decoded as a serialized type, which Qt's own reading does in INI files and in the registry.

// The format of the store's QSettings: an INI file of the same name and form as the native one,
// with readers of our own (PlainIni.h); the native registry on Windows, which is only written
// through it.
QSettings::Format settingsFormat();

// The value of key in settings, what was written through them included.
StoredValue readStoredValue(const QSettings& settings, const QString& key);
