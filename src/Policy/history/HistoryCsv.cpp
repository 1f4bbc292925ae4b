// SPDX-License-Identifier: GPL-3.0-or-later
#include "HistoryCsv.h"

#include <QDateTime>
#include <algorithm>

namespace {

// Takes milliseconds since the epoch and writes UTC in whole seconds: 60000 becomes
// 1970-01-01T00:01:00Z.
QByteArray isoTime(qint64 time) {
    return QDateTime::fromMSecsSinceEpoch(time, Qt::UTC).toString(Qt::ISODate).toLatin1();
}
// No value gives an empty field, which keeps a missing reading distinct from a real 0.
QByteArray number(std::optional<int> value) {
    return value ? QByteArray::number(*value) : QByteArray();
}

// The rows are filled by position, so the order here must match sampleRow(), minuteRow() and
// eventRow(): four leading columns, six for each unit's readings, then one boost for each unit.
QByteArray header() {
    QByteArray line = "time,record,mode,origin";
    for (const char* unit : HISTORY_UNIT_NAMES)
        for (const char* reading : {"temperature", "fan_rpm"})
            for (const char* suffix : {"", "_min", "_max"})
                line += QByteArray(",") + unit + '_' + reading + suffix;
    for (const char* unit : HISTORY_UNIT_NAMES)
        line += QByteArray(",") + unit + "_fan_boost";
    return line + '\n';
}

// Each field brings its own leading comma, so the row before it must not end with one for the
// boosts.
QByteArray boosts(const std::array<std::optional<int>, HISTORY_UNITS>& boost) {
    QByteArray fields;
    for (const auto& each : boost)
        fields += ',' + number(each);
    return fields;
}

QByteArray sampleRow(const HistorySample& sample) {
    QByteArray row = isoTime(sample.time) + ",sample," + historyWord(sample.mode).toLatin1() + ',';
    // A sample has no minimum or maximum, so those columns stay empty: 60 °C and 2000 rpm give
    // ",60,,,2000,,". The comma that ends the mode above has already left the origin empty.
    for (const HistoryReading& unit : sample.units)
        row += ',' + number(unit.temperature) + ",,," + number(unit.fanRpm) + ",,";
    return row + boosts(sample.boost) + '\n';
}

// Always yields three fields, so later columns keep their place: a mean of 61.5 from 60 to 63
// gives ",61.5,60,63" with one decimal.
QByteArray rangeFields(const std::optional<HistoryRange>& range, int decimals) {
    if (!range)
        return ",,,";
    return ',' + QByteArray::number(range->mean, 'f', decimals) + ',' +
           QByteArray::number(range->minimum) + ',' + QByteArray::number(range->maximum);
}

QByteArray minuteRow(const HistoryMinute& minute) {
    // A minute is stored as a count of minutes, hence the factor of 60000 to milliseconds.
    QByteArray row =
        isoTime(minute.minute * 60000) + ",minute," + historyWord(minute.mode).toLatin1() + ',';
    for (const HistoryMinuteReading& unit : minute.units)
        row += rangeFields(unit.temperature, 1) + rangeFields(unit.fanRpm, 0);
    return row + boosts(minute.boost) + '\n';
}

QByteArray eventRow(const HistoryEvent& event) {
    QByteArray row = isoTime(event.time) + ',' + historyWord(event.kind).toLatin1() + ',' +
                     historyWord(event.mode).toLatin1() + ',' +
                     historyWord(event.origin).toLatin1();
    // One comma for each empty column after the origin: six readings and one boost for each unit.
    return row + QByteArray(6 * HISTORY_UNITS + HISTORY_UNITS, ',') + '\n';
}

} // namespace

QByteArray historyCsv(const HistoryStore& store, qint64 since) {
    const std::vector<HistorySample> samples = store.samplesSince(since);
    const std::vector<HistoryEvent> events = store.eventsSince(since);
    // Minutes only where no sample is kept, so that no reading counts twice.
    std::vector<std::pair<qint64, QByteArray>> rows;
    // A minute is kept only if it has ended by the first sample. Minute 10 runs from 600000 to
    // 660000 ms, so a first sample at 660000 keeps it and one at 659999 leaves it out.
    for (const HistoryMinute& minute : store.minutesSince(since))
        if (samples.empty() || (minute.minute + 1) * 60000 <= samples.front().time)
            rows.emplace_back(minute.minute * 60000, minuteRow(minute));
    for (const HistorySample& sample : samples)
        rows.emplace_back(sample.time, sampleRow(sample));
    // Events are added last because the stable sort keeps this order among equal times. The sort
    // uses the millisecond key, which is finer than the seconds in the text.
    for (const HistoryEvent& event : events)
        rows.emplace_back(event.time, eventRow(event));
    // Each kind is in order already; an event goes after the sample of its time.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    QByteArray csv = header();
    for (const auto& row : rows)
        csv += row.second;
    return csv;
}

// Returns the text unchanged if it fits, otherwise the header, the newest whole rows that fit and
// a closing note, or nothing if even that is too long.
QByteArray boundedHistoryCsv(const QByteArray& csv, qsizetype maxBytes) {
    if (csv.size() <= maxBytes)
        return csv;
    const qsizetype headerEnd = csv.indexOf('\n') + 1;
    // Rows are taken from the newest back while they and the note fit.
    qsizetype start = csv.size();
    // Counts the rows not yet taken, which is the number the note reports at the end.
    qsizetype left = csv.mid(headerEnd).count('\n');
    const auto note = [&](qsizetype rows) {
        return QByteArrayLiteral("# cut: ") + QByteArray::number(rows) +
               " older rows left out to stay within " + QByteArray::number(maxBytes) + " bytes\n";
    };
    while (start > headerEnd) {
        // The byte at start - 1 ends the row before, so the search begins one earlier and finds
        // the newline in front of that row. For the oldest row that is the header's own.
        const qsizetype previous = csv.lastIndexOf('\n', start - 2) + 1;
        // The note is measured as it would read with this row taken, since its length depends on
        // the digits of the count.
        if (headerEnd + (csv.size() - previous) + note(left - 1).size() > maxBytes)
            break;
        start = previous;
        --left;
    }
    const QByteArray bounded = csv.left(headerEnd) + csv.mid(start) + note(left);
    // The loop does not test the header and note on their own, so a very small limit can still be
    // exceeded here.
    return bounded.size() <= maxBytes ? bounded : QByteArray();
}
