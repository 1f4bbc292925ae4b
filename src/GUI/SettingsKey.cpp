// SPDX-License-Identifier: GPL-3.0-or-later
#include "SettingsKey.h"

#include "SettingsStore.h"

#include <QRegularExpression>
#include <limits>

QVariant SettingsKey::get(const SettingsStore& store) const {
    return store.value(text());
}

void SettingsKey::set(SettingsStore& store, const QVariant& value) const {
    store.setValue(text(), value);
}

bool settingsFlag(const QVariant& stored) {
    return stored.toString().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

std::optional<int> settingsWholeNumber(const QVariant& stored) {
    if (!stored.isValid())
        return std::nullopt;
    static const QRegularExpression whole(QStringLiteral("^\\s*([+-]?)\\d+\\s*$"));
    const QString text = stored.toString();
    const auto match = whole.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    bool ok = false;
    const qlonglong number = text.trimmed().toLongLong(&ok);
    if (!ok) // more digits than any integer holds: pinned by its sign
        return match.captured(1) == QLatin1String("-") ? std::numeric_limits<int>::min()
                                                       : std::numeric_limits<int>::max();
    if (number < std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    if (number > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    return static_cast<int>(number);
}
