// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QSettings>
#include <QString>

// The store's INI file in the form QSettings reads and writes it, without Qt's decoding of values:
// each value read stays the raw text of its line (IniText) until it is asked for, and then is
// taken only as plain text. So a value that is not plain costs nothing unless used, and one that
// is never written by the program goes back to the file as it was.

// A value as it stands after "key=" in the file.
struct IniText {
    QByteArray raw;
};
Q_DECLARE_METATYPE(IniText)

// QSettings' custom format's functions. Reading never fails: a line that is neither a section
// nor a key is passed over, as QSettings does. Writing takes raw texts, text, whole numbers and
// booleans, in Qt's form; any other type fails the write.
bool readPlainIni(QIODevice& device, QSettings::SettingsMap& map);
bool writePlainIni(QIODevice& device, const QSettings::SettingsMap& map);

// The text of a raw value: its quotes, escapes and line continuations undone as QSettings does,
// and its commas kept as text (Qt would make a list of it).
QString iniValueText(const QByteArray& raw);
