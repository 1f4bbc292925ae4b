// SPDX-License-Identifier: GPL-3.0-or-later
// The INI syntax is QSettings' own (its documentation and the files it writes): sections in
// brackets, "[General]" for keys outside any group, "\" for the key's "/", "%XX" and "%UXXXX"
// for other characters of a key, C escapes and double quotes in values. Everything here runs in
// one pass over the text, with no recursion, whatever the file holds.
#include "PlainIni.h"

#include <QIODevice>
#include <QMap>
#include <QVariant>

namespace {

constexpr char HEX_DIGITS[] = "0123456789ABCDEF";

bool isIniSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The character of "\c" for the escapes of one letter, else 0.
char simpleEscape(char letter) {
    static constexpr char ESCAPES[][2] = {{'a', '\a'}, {'b', '\b'},  {'f', '\f'}, {'n', '\n'},
                                          {'r', '\r'}, {'t', '\t'},  {'v', '\v'}, {'"', '"'},
                                          {'?', '?'},  {'\'', '\''}, {'\\', '\\'}};
    for (const auto& [escape, character] : ESCAPES)
        if (letter == escape)
            return character;
    return 0;
}

// One logical line of the file: it ends at a line break or ";" outside quotes; a backslash keeps
// the next character (a line break too) in the line; a line that starts with ";" is a comment.
struct IniLine {
    qsizetype start = 0;
    qsizetype length = 0;
    qsizetype equals = -1; // the first "=" outside quotes, or -1
};

bool nextLine(QByteArrayView data, qsizetype& position, IniLine& line) {
    const qsizetype size = data.size();
    line.equals = -1;
    qsizetype start = position;
    while (start < size && isIniSpace(data[start]))
        ++start;
    bool inQuotes = false;
    qsizetype i = start;
    while (i < size) {
        const char c = data[i++];
        if (c == '=') {
            if (!inQuotes && line.equals < 0)
                line.equals = i - 1;
        } else if (c == '\n' || c == '\r') {
            if (!inQuotes) {
                --i;
                break;
            }
        } else if (c == '\\') {
            if (i < size) {
                const char escaped = data[i++];
                // A line break of two characters continues the line as one.
                if (i < size &&
                    ((escaped == '\n' && data[i] == '\r') || (escaped == '\r' && data[i] == '\n')))
                    ++i;
            }
        } else if (c == '"') {
            inQuotes = !inQuotes;
        } else if (c == ';') {
            if (i == start + 1) {
                while (i < size && data[i] != '\n' && data[i] != '\r')
                    ++i;
                while (i < size && isIniSpace(data[i]))
                    ++i;
                start = i;
            } else if (!inQuotes) {
                --i;
                break;
            }
        }
    }
    position = i;
    line.start = start;
    line.length = i - start;
    return line.length > 0;
}

QString unescapedKey(QByteArrayView key) {
    const QString decoded = QString::fromUtf8(key);
    QString result;
    result.reserve(decoded.size());
    for (qsizetype i = 0; i < decoded.size();) {
        const QChar c = decoded[i];
        if (c == u'\\') {
            result += u'/';
            ++i;
            continue;
        }
        const qsizetype digits = decoded.mid(i + 1, 1) == QLatin1String("U") ? 4 : 2;
        const qsizetype first = i + 1 + (digits == 4 ? 1 : 0);
        bool ok = false;
        const ushort code = c == u'%' && first + digits <= decoded.size()
                                ? QStringView(decoded).mid(first, digits).toUShort(&ok, 16)
                                : 0;
        if (!ok) {
            result += c;
            ++i;
            continue;
        }
        result += QChar(code);
        i = first + digits;
    }
    return result;
}

void appendEscapedKey(const QString& key, QByteArray& out) {
    for (const QChar c : key) {
        const char16_t u = c.unicode();
        if (u == u'/') {
            out += '\\';
        } else if ((u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') ||
                   (u >= u'0' && u <= u'9') || u == u'_' || u == u'-' || u == u'.') {
            out += char(u);
        } else if (u <= 0xFF) {
            out += '%';
            out += HEX_DIGITS[u / 16];
            out += HEX_DIGITS[u % 16];
        } else {
            out += "%U";
            for (int shift = 12; shift >= 0; shift -= 4)
                out += HEX_DIGITS[(u >> shift) & 0xF];
        }
    }
}

// A text value as QSettings writes one: C escapes, UTF-8, and quotes around a value that holds
// ";", "," or "=" or starts or ends with a space.
void appendEscapedText(const QString& text, QByteArray& out) {
    const qsizetype start = out.size();
    bool needsQuotes = false;
    bool escapeNextIfHexDigit = false; // after "\0" or "\xN", which a hex digit would extend
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u';' || u == u',' || u == u'=')
            needsQuotes = true;
        if (escapeNextIfHexDigit && u < 0x80 && hexValue(char(u)) >= 0) {
            out += "\\x" + QByteArray::number(u, 16);
            continue;
        }
        escapeNextIfHexDigit = false;
        switch (u) {
        case u'\0':
            out += "\\0";
            escapeNextIfHexDigit = true;
            break;
        case u'\a':
            out += "\\a";
            break;
        case u'\b':
            out += "\\b";
            break;
        case u'\f':
            out += "\\f";
            break;
        case u'\n':
            out += "\\n";
            break;
        case u'\r':
            out += "\\r";
            break;
        case u'\t':
            out += "\\t";
            break;
        case u'\v':
            out += "\\v";
            break;
        case u'"':
        case u'\\':
            out += '\\';
            out += char(u);
            break;
        default:
            if (u <= 0x1F) {
                out += "\\x" + QByteArray::number(u, 16);
                escapeNextIfHexDigit = true;
            } else {
                out += QString(c).toUtf8();
            }
        }
    }
    if (needsQuotes || (out.size() > start && (out[start] == ' ' || out[out.size() - 1] == ' '))) {
        out.insert(start, '"');
        out += '"';
    }
}

// A raw value as read ended outside quotes and escapes, where its line ended, unless the file
// ended inside one: closed, so that it cannot take in the line written after it.
QByteArray closed(QByteArray raw) {
    bool inQuotes = false;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\\') {
            if (i + 1 == raw.size()) {
                raw.chop(1);
                break;
            }
            ++i;
        } else if (raw[i] == '"') {
            inQuotes = !inQuotes;
        }
    }
    if (inQuotes)
        raw += '"';
    return raw;
}

// The value as the file holds it, or nothing for a type that has no plain form.
std::optional<QByteArray> iniValue(const QVariant& value) {
    if (value.metaType() == QMetaType::fromType<IniText>())
        return closed(value.value<IniText>().raw);
    switch (value.typeId()) {
    case QMetaType::Bool:
        return QByteArray(value.toBool() ? "true" : "false");
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return value.toString().toLatin1();
    case QMetaType::QString: {
        const QString text = value.toString();
        QByteArray out;
        appendEscapedText(text.startsWith(u'@') ? u'@' + text : text, out);
        return out;
    }
    default:
        return std::nullopt;
    }
}

} // namespace

bool readPlainIni(QIODevice& device, QSettings::SettingsMap& map) {
    const QByteArray all = device.readAll();
    QByteArrayView data(all);
    if (data.startsWith("\xef\xbb\xbf")) // a UTF-8 byte order mark
        data = data.sliced(3);
    QString section; // "" or "group/"
    qsizetype position = 0;
    IniLine line;
    while (nextLine(data, position, line)) {
        const QByteArrayView text = data.sliced(line.start, line.length);
        if (text.startsWith('[')) {
            qsizetype end = text.indexOf(']');
            if (end < 0)
                end = text.size();
            const QByteArrayView name = text.sliced(1, end - 1).trimmed();
            if (name.compare("general", Qt::CaseInsensitive) == 0)
                section.clear();
            else if (name.compare("%general", Qt::CaseInsensitive) == 0)
                section = QString::fromLatin1(name.sliced(1)) + u'/';
            else
                section = unescapedKey(name) + u'/';
            continue;
        }
        if (line.equals < 0)
            continue;
        const qsizetype keyLength = line.equals - line.start;
        const QByteArrayView key = text.first(keyLength).trimmed();
        const QByteArray raw = text.sliced(keyLength + 1).toByteArray();
        map.insert(section + unescapedKey(key), QVariant::fromValue(IniText{raw}));
    }
    return true;
}

bool writePlainIni(QIODevice& device, const QSettings::SettingsMap& map) {
    // By group, as QSettings writes them: the keys outside any group first.
    QMap<QString, QByteArray> sections;
    for (auto it = map.begin(); it != map.end(); ++it) {
        const qsizetype slash = it.key().indexOf(u'/');
        const QString section = slash < 0 ? QString() : it.key().left(slash);
        const auto value = iniValue(it.value());
        if (!value)
            return false;
        QByteArray& lines = sections[section];
        appendEscapedKey(it.key().mid(slash + 1), lines);
        lines += '=' + *value + '\n';
    }
    QByteArray text;
    for (auto it = sections.begin(); it != sections.end(); ++it) {
        if (!text.isEmpty())
            text += '\n';
        QByteArray header;
        appendEscapedKey(it.key(), header);
        if (header.isEmpty())
            header = "General";
        else if (header.compare("general", Qt::CaseInsensitive) == 0)
            header = '%' + header;
        text += '[' + header + "]\n" + it.value();
    }
    return device.write(text) == text.size();
}

QString iniValueText(const QByteArray& raw) {
    const qsizetype size = raw.size();
    QString text;
    text.reserve(size);
    qsizetype i = 0;
    const auto skipSpaces = [&] {
        while (i < size && (raw[i] == ' ' || raw[i] == '\t'))
            ++i;
    };
    skipSpaces();
    bool inQuotes = false;
    bool quoted = false;
    qsizetype chopLimit = 0; // trailing spaces after this are the line's, not the value's
    while (i < size) {
        const char c = raw[i];
        if (c == '"') {
            ++i;
            quoted = true;
            inQuotes = !inQuotes;
            if (!inQuotes)
                skipSpaces();
            continue;
        }
        if (c != '\\') {
            qsizetype end = i + 1;
            while (end < size && raw[end] != '\\' && raw[end] != '"')
                ++end;
            text += QString::fromUtf8(raw.sliced(i, end - i));
            i = end;
            continue;
        }
        if (++i >= size)
            break;
        const char escaped = raw[i++];
        if (const char character = simpleEscape(escaped)) {
            text += QLatin1Char(character);
        } else if (escaped == 'x' && i < size && hexValue(raw[i]) >= 0) {
            char16_t code = 0;
            for (; i < size && hexValue(raw[i]) >= 0; ++i)
                code = char16_t(code << 4 | hexValue(raw[i]));
            text += QChar(code);
        } else if (escaped >= '0' && escaped <= '7') {
            char16_t code = char16_t(escaped - '0');
            for (; i < size && raw[i] >= '0' && raw[i] <= '7'; ++i)
                code = char16_t(code << 3 | (raw[i] - '0'));
            text += QChar(code);
        } else if ((escaped == '\n' || escaped == '\r') && i < size &&
                   (raw[i] == '\n' || raw[i] == '\r') && raw[i] != escaped) {
            ++i; // a continued line, its break of two characters
        }
        // Any other escaped character is dropped, as QSettings drops it. What an escape gave
        // stays the value's, an escaped space too.
        chopLimit = text.size();
    }
    if (!quoted) {
        qsizetype end = text.size();
        while (end > chopLimit && (text[end - 1] == u' ' || text[end - 1] == u'\t'))
            --end;
        text.truncate(end);
    }
    return text;
}
