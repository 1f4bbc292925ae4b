// SPDX-License-Identifier: GPL-3.0-or-later
#include "SettingsKey.h"

#include "SettingsStore.h"

#include <QStringList>
#include <algorithm>
#include <initializer_list>
#include <limits>

// Reads and writes settings by key and turns what the store hands back into a flag, a line of text
// or a whole number. get and set pass the key's text to the store they are given. The free
// functions take the stored QVariant and touch no store, so a value that cannot be used is
// reported through their result and left as it is.
QVariant SettingsKey::get(const SettingsStore& store) const {
    return store.value(text());
}

void SettingsKey::set(SettingsStore& store, const QVariant& value) const {
    store.setValue(text(), value);
}

namespace {

// A list comes back where the text holds a comma (INI); toString() would give nothing for it.
QString storedText(const QVariant& stored) {
    if (stored.typeId() == QMetaType::QStringList)
        return stored.toStringList().join(QStringLiteral(", "));
    return stored.toString();
}

} // namespace

StoredFlag settingsFlag(const QVariant& stored) {
    const QString text = storedText(stored).trimmed();
    // Blank text counts as absent too: it has been trimmed by now, so a value of spaces ends here
    // and not as NotUnderstood.
    if (!stored.isValid() || text.isEmpty())
        return StoredFlag::Absent;
    const auto isOneOf = [&text](std::initializer_list<const char*> words) {
        return std::any_of(words.begin(), words.end(), [&text](const char* word) {
            return text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
        });
    };
    if (isOneOf({"true", "1", "yes", "on"}))
        return StoredFlag::On;
    if (isOneOf({"false", "0", "no", "off"}))
        return StoredFlag::Off;
    return StoredFlag::NotUnderstood;
}

QString settingsValueText(const QVariant& stored) {
    // Control characters (a binary value, a line break) would break the line or the terminal.
    QString text;
    for (const QChar c : storedText(stored)) {
        if (c.isPrint())
            text += c;
        else
            text += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
    }
    return u'"' + text + u'"';
}

std::optional<int> settingsWholeNumber(const QVariant& stored) {
    if (!stored.isValid())
        return std::nullopt;
    // A sign and decimal digits, with spaces around: read by hand, since a regular expression
    // would load and compile its engine at every start for this one check.
    const QString text = stored.toString().trimmed();
    QStringView digits = text;
    const bool negative = digits.startsWith(u'-');
    if (negative || digits.startsWith(u'+'))
        digits = digits.sliced(1);
    if (digits.isEmpty() ||
        !std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return std::nullopt;
    bool ok = false;
    const qlonglong number = text.toLongLong(&ok);
    if (!ok) // more digits than any integer holds: pinned by its sign
        return negative ? std::numeric_limits<int>::min() : std::numeric_limits<int>::max();
    if (number < std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    if (number > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    return static_cast<int>(number);
}
