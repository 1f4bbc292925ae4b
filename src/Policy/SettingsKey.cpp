// SPDX-License-Identifier: GPL-3.0-or-later
#include "SettingsKey.h"

#include "SettingsStore.h"

#include <QStringList>
#include <algorithm>
#include <initializer_list>
#include <limits>

StoredValue SettingsKey::get(const SettingsStore& store) const {
    return store.value(text());
}

void SettingsKey::set(SettingsStore& store, const QVariant& value) const {
    store.setValue(text(), value);
}

StoredFlag settingsFlag(const std::optional<QString>& stored) {
    const QString text = stored.value_or(QString()).trimmed();
    if (text.isEmpty())
        return StoredFlag::Absent;
    // Letters outside ASCII never match: Qt's case folding makes U+017F an "s", so "falſe" would
    // read as "false".
    const auto isOneOf = [&text](std::initializer_list<const char*> words) {
        return std::any_of(words.begin(), words.end(), [&text](const char* word) {
            const QLatin1String ascii(word);
            return text.size() == ascii.size() &&
                   std::equal(text.begin(), text.end(), ascii.begin(), [](QChar c, char w) {
                       const char16_t u = c.unicode();
                       return (u >= u'A' && u <= u'Z' ? u + (u'a' - u'A') : u) == char16_t(w);
                   });
        });
    };
    if (isOneOf({"true", "1", "yes", "on"}))
        return StoredFlag::On;
    if (isOneOf({"false", "0", "no", "off"}))
        return StoredFlag::Off;
    return StoredFlag::NotUnderstood;
}

QString settingsValueText(const QString& stored) {
    // Control characters (a binary value, a line break) would break the line or the terminal, and
    // a value of megabytes would fill the log with one line.
    constexpr qsizetype SHOWN = 80;
    QString text;
    for (const QChar c : QStringView(stored).first(std::min(stored.size(), SHOWN))) {
        if (c.isPrint())
            text += c;
        else
            text += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
    }
    if (stored.size() > SHOWN)
        return QStringLiteral("\"%1...\" (%2 characters)")
            .arg(text, QString::number(stored.size()));
    return u'"' + text + u'"';
}

std::optional<int> settingsWholeNumber(const std::optional<QString>& stored) {
    if (!stored)
        return std::nullopt;
    // A sign and decimal digits, with spaces around: read by hand, since a regular expression
    // would load and compile its engine at every start for this one check.
    const QString text = stored->trimmed();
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
