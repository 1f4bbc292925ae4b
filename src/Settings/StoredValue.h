// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <optional>

// A value of the settings store: absent, plain text (a number as its decimal text), or a value
// that is not plain. Another program of the user may write anything into the store, and Qt's own
// reader would decode a serialized type (an "@Variant(" value runs its binary decoder, which a
// deeply nested one drives into a stack overflow): such a value is never decoded, only told.
struct StoredValue {
    enum class Kind { Absent, Plain, NotPlain };

    Kind kind = Kind::Absent;
    // The plain text; of a value that is not plain, its text as stored, only for telling it.
    QString text;

    static StoredValue plain(const QString& text) { return {Kind::Plain, text}; }
    static StoredValue notPlain(const QString& text) { return {Kind::NotPlain, text}; }
    // Text in the form Qt stores it: a leading "@" marks a serialized type ("@Variant(",
    // "@ByteArray(", ...), and "@@" stands for a text that starts with "@".
    static StoredValue fromStoredText(const QString& text) {
        if (!text.startsWith(u'@'))
            return plain(text);
        if (text.startsWith(QLatin1String("@@")))
            return plain(text.mid(1));
        return notPlain(text);
    }

    // The plain text, or nothing when absent or not plain.
    std::optional<QString> plainText() const {
        return kind == Kind::Plain ? std::optional<QString>(text) : std::nullopt;
    }
};
