// SPDX-License-Identifier: GPL-3.0-or-later
#include "PlainIni.h"
#include "SettingsStoreValues.h"

QSettings::Format settingsFormat() {
    // The extension makes the file the one the native format uses, DOVO.conf.
    static const QSettings::Format format =
        QSettings::registerFormat(QStringLiteral("conf"), readPlainIni, writePlainIni);
    return format;
}

StoredValue readStoredValue(const QSettings& settings, const QString& key) {
    const QVariant value = settings.value(key);
    if (!value.isValid())
        return {};
    if (value.metaType() == QMetaType::fromType<IniText>())
        return StoredValue::fromStoredText(iniValueText(value.value<IniText>().raw));
    // Written through these settings: the program's own text, numbers and flags.
    return StoredValue::plain(value.toString());
}
