// SPDX-License-Identifier: GPL-3.0-or-later
#include "HistoryFileFormat.h"

#include "HistoryStore.h"

#include <QList>
#include <QRegularExpression>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace {

// Turns minutes and events into lines of text and back. The writer puts "-" for whatever is
// absent, so each kind of line has a fixed number of fields and the reader can find a value by its
// index alone. The parser checks the header and the final newline, then hands each line to a
// LineReader, whose checks throw Malformed with the line's number. parseHistoryFile catches that,
// so a caller sees either the full content or a problem with no content. The ranges accepted are
// those that the store's packed fields can hold.
constexpr int MINUTE_FIELDS = 4 + HISTORY_UNITS + 6 * HISTORY_UNITS;
constexpr int EVENT_FIELDS = 5;

QByteArray field(std::optional<int> value) {
    return value ? QByteArray::number(*value) : QByteArrayLiteral("-");
}
// An empty word written as it is would put two spaces together and read back as an empty field;
// "-" holds its place, and LineReader::word turns it into the empty word again.
QByteArray field(const QString& word) {
    return word.isEmpty() ? QByteArrayLiteral("-") : word.toLatin1();
}
// An absent range still takes three fields, so those after it keep their index.
void appendRange(QByteArray& line, const std::optional<HistoryRange>& range, int decimals) {
    if (!range) {
        line += " - - -";
        return;
    }
    line += ' ' + QByteArray::number(range->minimum) + ' ' +
            QByteArray::number(range->mean, 'f', decimals) + ' ' +
            QByteArray::number(range->maximum);
}

// A refusal of the text, naming the line.
struct Malformed : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One line's fields with its number for messages. The readers index the fields unchecked, so
// expectFields must come before them.
class LineReader {
public:
    LineReader(QList<QByteArray> fields, int number)
        : _fields(std::move(fields)), _number(number) {}

    // Throws through however many callers there are to the catch in parseHistoryFile; being
    // noreturn, it lets a check fall through to the code that relies on it.
    [[noreturn]] void fail(const QString& what) const {
        throw Malformed(QStringLiteral("line %1 %2").arg(_number).arg(what).toStdString());
    }
    void expectFields(int count) const {
        if (_fields.size() != count)
            fail(QStringLiteral("has %1 fields, not %2").arg(_fields.size()).arg(count));
    }
    // At most 18 digits always fit a qint64, so toLongLong cannot overflow and the range check
    // sees the true value. A plus sign, a blank or an empty field does not match the form.
    qint64 integer(int index, qint64 lowest, qint64 highest) const {
        static const QRegularExpression form(QStringLiteral("^-?[0-9]{1,18}$"));
        const QByteArray& text = _fields[index];
        if (!form.match(QLatin1StringView(text)).hasMatch())
            fail(QStringLiteral("has \"%1\" where a whole number belongs")
                     .arg(QString::fromLatin1(text.left(20))));
        const qint64 value = text.toLongLong();
        if (value < lowest || value > highest)
            fail(QStringLiteral("has %1, outside %2 to %3").arg(value).arg(lowest).arg(highest));
        return value;
    }
    std::optional<int> optionalInteger(int index, int lowest, int highest) const {
        if (_fields[index] == "-")
            return std::nullopt;
        return int(integer(index, lowest, highest));
    }
    // Takes one decimal digit at most, as the writer gives: "50.5" and "50" pass, "50.55" and
    // "5e1" do not.
    double decimal(int index, double lowest, double highest) const {
        static const QRegularExpression form(QStringLiteral("^-?[0-9]{1,9}(\\.[0-9])?$"));
        const QByteArray& text = _fields[index];
        if (!form.match(QLatin1StringView(text)).hasMatch())
            fail(QStringLiteral("has \"%1\" where a number belongs")
                     .arg(QString::fromLatin1(text.left(20))));
        const double value = text.toDouble();
        if (value < lowest || value > highest)
            fail(QStringLiteral("has %1, outside %2 to %3").arg(value).arg(lowest).arg(highest));
        return value;
    }
    // fromWord decides whether the empty word, written as "-", is a value of its type; nullopt
    // from it refuses the line.
    template <typename T, typename FromWord> T word(int index, FromWord fromWord) const {
        const QString text =
            _fields[index] == "-" ? QString() : QString::fromLatin1(_fields[index]);
        const std::optional<T> value = fromWord(text);
        if (!value)
            fail(QStringLiteral("has the unknown word \"%1\"").arg(text.left(20)));
        return *value;
    }
    // Absent only when all three fields are "-". A mixture such as "- 50.0 60" goes on to the
    // number checks and fails there.
    std::optional<HistoryRange> range(int index, int lowest, int highest) const {
        if (_fields[index] == "-" && _fields[index + 1] == "-" && _fields[index + 2] == "-")
            return std::nullopt;
        HistoryRange found{int(integer(index, lowest, highest)),
                           decimal(index + 1, lowest, highest),
                           int(integer(index + 2, lowest, highest))};
        // Rounding the mean when it is written cannot break this order: the bounds are whole
        // numbers, so a mean between them rounds to a value still between them.
        if (!(found.minimum <= found.mean && found.mean <= found.maximum))
            fail(QStringLiteral("has a mean outside its smallest and largest value"));
        return found;
    }

private:
    QList<QByteArray> _fields;
    int _number;
};

HistoryMinute parseMinute(const LineReader& line) {
    line.expectFields(MINUTE_FIELDS);
    HistoryMinute minute;
    // The store packs the minute into a qint32, so a larger number could not be kept.
    minute.minute = line.integer(1, 0, std::numeric_limits<qint32>::max());
    minute.samples = int(line.integer(2, 1, std::numeric_limits<quint16>::max()));
    minute.mode = line.word<HistoryMode>(3, historyModeFromWord);
    for (int unit = 0; unit < HISTORY_UNITS; ++unit) {
        // 254 is the top because the store's quint8 uses 255 to mean no boost; 65534 for fan
        // speeds below has the same reason.
        minute.boost[unit] = line.optionalInteger(4 + unit, 0, 254);
        // With two units the boosts are fields 4 and 5; the first unit's ranges begin at 6
        // (temperature) and 9 (fan), the second's at 12 and 15, which makes 18 fields in all.
        const int first = 4 + HISTORY_UNITS + 6 * unit;
        minute.units[unit].temperature =
            line.range(first, -HistoryStore::TEMPERATURE_LIMIT, HistoryStore::TEMPERATURE_LIMIT);
        minute.units[unit].fanRpm = line.range(first + 3, 0, 65534);
    }
    return minute;
}

HistoryEvent parseEvent(const LineReader& line) {
    line.expectFields(EVENT_FIELDS);
    HistoryEvent event;
    event.time = line.integer(1, 0, std::numeric_limits<qint64>::max() / 2);
    event.kind = line.word<HistoryEventKind>(2, historyEventKindFromWord);
    event.mode = line.word<HistoryMode>(3, historyModeFromWord);
    event.origin = line.word<HistoryOrigin>(4, historyOriginFromWord);
    return event;
}

} // namespace

QByteArray historyFileText(const HistoryFileContent& content) {
    QByteArray text = QByteArray(HISTORY_FILE_HEADER) + '\n';
    for (const HistoryMinute& minute : content.minutes) {
        QByteArray line = "minute " + QByteArray::number(minute.minute) + ' ' +
                          QByteArray::number(minute.samples) + ' ' +
                          field(historyWord(minute.mode));
        for (const auto& boost : minute.boost)
            line += ' ' + field(boost);
        for (const auto& unit : minute.units) {
            appendRange(line, unit.temperature, 1);
            appendRange(line, unit.fanRpm, 0);
        }
        text += line + '\n';
    }
    for (const HistoryEvent& event : content.events)
        text += "event " + QByteArray::number(event.time) + ' ' + field(historyWord(event.kind)) +
                ' ' + field(historyWord(event.mode)) + ' ' + field(historyWord(event.origin)) +
                '\n';
    return text;
}

HistoryFileParse parseHistoryFile(const QByteArray& text) {
    HistoryFileParse parse;
    // The newline is part of the comparison, so a first line that merely starts with the header,
    // such as one ending in 10 instead of 1, is refused.
    if (!text.startsWith(QByteArray(HISTORY_FILE_HEADER) + '\n')) {
        parse.problem = QStringLiteral("does not begin with \"%1\"").arg(HISTORY_FILE_HEADER);
        return parse;
    }
    if (!text.endsWith('\n')) {
        parse.problem = QStringLiteral("ends within a line");
        return parse;
    }
    QList<QByteArray> lines = text.split('\n');
    lines.removeLast(); // after the last newline
    try {
        // Index 0 is the header, already checked; index i is line i + 1 as an editor counts.
        for (qsizetype i = 1; i < lines.size(); ++i) {
            // Splitting at each single space turns a doubled space into an empty field, which then
            // fails the field count.
            const LineReader line(lines[i].split(' '), int(i + 1));
            if (lines[i].startsWith("minute ")) {
                HistoryMinute minute = parseMinute(line);
                // Minutes must strictly rise, so a duplicate is refused too; events below may
                // share a time, since several can fall in one millisecond.
                if (!parse.content.minutes.empty() &&
                    minute.minute <= parse.content.minutes.back().minute)
                    line.fail(QStringLiteral("has a minute out of order"));
                // Tested before the push, so exactly MINUTES_KEPT lines pass and the next one
                // fails.
                if (parse.content.minutes.size() == HistoryStore::MINUTES_KEPT)
                    line.fail(QStringLiteral("has more minutes than a day's"));
                parse.content.minutes.push_back(minute);
            } else if (lines[i].startsWith("event ")) {
                HistoryEvent event = parseEvent(line);
                if (!parse.content.events.empty() && event.time < parse.content.events.back().time)
                    line.fail(QStringLiteral("has an event out of order"));
                if (parse.content.events.size() == HistoryStore::EVENTS_KEPT)
                    line.fail(QStringLiteral("has more events than are kept"));
                parse.content.events.push_back(event);
            } else {
                line.fail(QStringLiteral("is neither a minute nor an event"));
            }
        }
    } catch (const Malformed& malformed) {
        // Lines before the bad one were already collected; clearing them keeps a caller from using
        // half a history.
        parse.content = {};
        parse.problem = QString::fromStdString(malformed.what());
    }
    return parse;
}
