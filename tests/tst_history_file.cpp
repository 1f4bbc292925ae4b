// SPDX-License-Identifier: GPL-3.0-or-later
// The history's file across restarts: what is written comes back, and whatever else is found in
// its place (a file cut short, another program's, a link, a FIFO, another user's, one too big) is
// set aside with one line; a write that fails is told once and loses nothing.
#include "HistoryFile.h"
#include "HistoryFileFormat.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <functional>
#ifndef Q_OS_WIN
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

constexpr qint64 T0 = 1'799'020'800'000; // 2027-01-04 00:00:00 UTC
constexpr qint64 MINUTE = 60'000;

// A store of three minutes (one with a unit unread and no boosts) and two events.
void fill(HistoryStore& store) {
    const auto sample = [](qint64 time, std::optional<int> cpu, HistoryMode mode) {
        HistorySample made{time, {}, mode, {}};
        made.units = {HistoryReading{61, 3400}, HistoryReading{cpu, cpu ? cpu : std::nullopt}};
        if (mode == HistoryMode::Custom)
            made.boost = {120, 0};
        return made;
    };
    store.record(sample(T0, 50, HistoryMode::Unknown));
    store.record(sample(T0 + 1000, 53, HistoryMode::Unknown));
    store.recordEvent(
        {T0 + MINUTE, HistoryEventKind::ModeChanged, HistoryMode::Custom, HistoryOrigin::Click});
    store.record(sample(T0 + MINUTE, std::nullopt, HistoryMode::Custom));
    store.recordEvent({T0 + 5 * MINUTE, HistoryEventKind::FailSafeTripped});
    store.record(sample(T0 + 5 * MINUTE + 1, 95, HistoryMode::GMode));
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
bool write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}
std::filesystem::path fsPath(const QString& path) {
    return std::filesystem::path(path.toStdU16String());
}
// Whatever has the name, a link too.
bool exists(const QString& path) {
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(fsPath(path), error));
}
// A symbolic link, or false where this system cannot make one (Windows without the right).
bool makeLink(const QString& target, const QString& link) {
    std::error_code error;
    if (QFileInfo(target).isDir())
        std::filesystem::create_directory_symlink(fsPath(target), fsPath(link), error);
    else
        std::filesystem::create_symlink(fsPath(target), fsPath(link), error);
    return !error;
}
#ifdef Q_OS_WIN
const QString LINK_REFUSED = "is a link (junction or symbolic link), which is never followed";
#else
const QString LINK_REFUSED = "is a symbolic link, which is never followed";
#endif

// The file a store of fill() writes, as text.
QByteArray filledText() {
    HistoryStore store;
    fill(store);
    const qint64 all = std::numeric_limits<qint64>::min();
    return historyFileText({store.minutesSince(all), store.eventsSince(all)});
}

// Puts something in the file's place in the state folder; false when it cannot here.
using Plant = std::function<bool(const QString& folder, const QString& outside)>;

Plant text(const QByteArray& bytes) {
    return [bytes](const QString& folder, const QString&) {
        return write(folder + "/history.txt", bytes);
    };
}

// The written file with one line's field replaced.
QByteArray withField(int line, int field, const QByteArray& value) {
    QList<QByteArray> lines = filledText().split('\n');
    QList<QByteArray> fields = lines[line].split(' ');
    fields[field] = value;
    lines[line] = fields.join(' ');
    return lines.join('\n');
}

#ifndef Q_OS_WIN
// Lifts the limit on file sizes it set, whatever the test's outcome.
struct FileSizeLimit {
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &previous);
        const rlimit limit{bytes, previous.rlim_max};
        set = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &previous); }
    rlimit previous{};
    bool set = false;
};
#endif

} // namespace

class TestHistoryFile : public QObject {
    Q_OBJECT

    QTemporaryDir _root;
    QString _folder; // the state folder, made by each test
    QString _file;

private slots:
    void init() {
        QVERIFY(_root.isValid());
        _folder = _root.path() + "/orvane";
        _file = _folder + "/history.txt";
        QDir(_folder).removeRecursively();
        QFile::remove(_root.path() + "/outside");
        QVERIFY(QDir().mkdir(_folder));
    }

    // Written, the minutes and events come back as they were; the file is the user's alone.
    void roundTrip() {
        HistoryStore store;
        fill(store);
        HistoryFile file(fsPath(_folder));
        QCOMPARE(file.save(store), std::nullopt);
        QVERIFY(readAll(_file).startsWith("orvane-history 1\nminute "));
#ifndef Q_OS_WIN
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(_file).constData(), &info), 0);
        QCOMPARE(info.st_mode & 0777, 0600u);
#endif
        QVERIFY(!exists(_file + ".new"));

        HistoryStore restored;
        QCOMPARE(HistoryFile(fsPath(_folder)).load(restored), std::nullopt);
        QCOMPARE(restored.minutesSince(0), store.minutesSince(0));
        QCOMPARE(restored.eventsSince(0), store.eventsSince(0));
        QCOMPARE(restored.minutesSince(0).size(), std::size_t(3));
        // No file yet is no problem either, nor no folder yet (a first start); the save makes it.
        QVERIFY(QFile::remove(_file));
        QCOMPARE(HistoryFile(fsPath(_folder)).load(restored), std::nullopt);
        QVERIFY(QDir(_folder).removeRecursively());
        HistoryStore first;
        QCOMPARE(HistoryFile(fsPath(_folder)).load(first), std::nullopt);
        QCOMPARE(HistoryFile(fsPath(_folder)).save(store), std::nullopt);
        QVERIFY(exists(_file));
    }

    void setAside_data() {
        QTest::addColumn<Plant>("plant");
        QTest::addColumn<QString>("told");
        const QByteArray whole = filledText();
        QTest::newRow("a file cut short within a line")
            << text(whole.left(whole.size() - 5)) << "ends within a line";
        QTest::newRow("an empty file") << text("") << "does not begin with \"orvane-history 1\"";
        QTest::newRow("another program's file")
            << text("[General]\nmode=custom\n") << "does not begin with \"orvane-history 1\"";
        QTest::newRow("a later version's file")
            << text("orvane-history 2\nminute 1\n") << "does not begin with \"orvane-history 1\"";
        QTest::newRow("a line of another kind") << text("orvane-history 1\nsample 1 2 3\n")
                                                << "line 2 is neither a minute nor an event";
        QTest::newRow("a minute with a field missing")
            << text(whole.left(whole.indexOf('\n', 20)) + " 7\n") << "line 2 has 19 fields, not 18";
        QTest::newRow("a minute out of order")
            << text(withField(2, 1, "29983680")) << "line 3 has a minute out of order";
        QTest::newRow("a word where a number belongs")
            << text(withField(1, 6, "sixty"))
            << "line 2 has \"sixty\" where a whole number belongs";
        QTest::newRow("a fan speed out of range")
            << text(withField(1, 9, "70000")) << "line 2 has 70000, outside 0 to 65534";
        QTest::newRow("a mean above the largest value")
            << text(withField(1, 7, "99.5"))
            << "line 2 has a mean outside its smallest and largest";
        QTest::newRow("an event of an unknown kind")
            << text(withField(4, 2, "explosion")) << "line 5 has the unknown word \"explosion\"";
        QTest::newRow("a file too big")
            << text(QByteArray("orvane-history 1\n") + QByteArray(HistoryFile::MAX_BYTES, '\n'))
            << "is larger than 524288 bytes";
        QTest::newRow("a symbolic link in its place")
            << Plant([whole](const QString& folder, const QString& outside) {
                   return write(outside, whole) && makeLink(outside, folder + "/history.txt");
               })
            << "history.txt " + LINK_REFUSED;
#ifndef Q_OS_WIN
        QTest::newRow("a FIFO in its place") << Plant([](const QString& folder, const QString&) {
            return ::mkfifo(QFile::encodeName(folder + "/history.txt").constData(), 0600) == 0;
        }) << "history.txt is not a regular file";
        // Only root can give a file away; the file is then as a program of that user left it.
        QTest::newRow("a file of another user's")
            << Plant([whole](const QString& folder, const QString&) {
                   const QByteArray path = QFile::encodeName(folder + "/history.txt");
                   return ::geteuid() == 0 && write(folder + "/history.txt", whole) &&
                          ::chown(path.constData(), 65534, 65534) == 0;
               })
            << "history.txt belongs to another user (uid 65534)";
#endif
    }
    void setAside() {
        QFETCH(Plant, plant);
        QFETCH(QString, told);
        const QString outside = _root.path() + "/outside";
        if (!plant(_folder, outside))
            QSKIP(
                "cannot be made here (a link needs the right to make one, and only root can give a "
                "file to another user)");
        HistoryStore store;
        HistoryFile file(fsPath(_folder));
        const std::optional<QString> line = file.load(store);
        QVERIFY(line);
        QVERIFY2(line->contains(told), qPrintable(*line));
        QVERIFY2(line->endsWith("; set aside as history.txt.bad, a new history begins"),
                 qPrintable(*line));
        QVERIFY(store.minutesSince(0).empty() && store.eventsSince(0).empty());
        QVERIFY(exists(_file + ".bad"));
        QVERIFY(!exists(_file));
        // What a link named is neither read nor written; the new history takes the file's place.
        const QByteArray outsideBefore = readAll(outside);
        fill(store);
        QCOMPARE(file.save(store), std::nullopt);
        QCOMPARE(readAll(outside), outsideBefore);
        QCOMPARE(readAll(_file), filledText());
    }

    // A state folder that is a link is not written through, and nothing in it is renamed.
    void folderLink() {
        QString folder = _root.path() + "/linked";
        const QString elsewhere = _root.path() + "/elsewhere";
        QVERIFY(QDir().mkpath(elsewhere));
        QVERIFY(write(elsewhere + "/history.txt", "not a history\n"));
        if (!makeLink(elsewhere, folder)) {
            // Where the suite cannot make one (Wine), the runner gives a host's link to a
            // folder, which Wine shows as a junction.
            folder = qEnvironmentVariable("ORVANE_TEST_FOLDER_LINK");
            if (folder.isEmpty())
                QSKIP("no folder link made here nor given in ORVANE_TEST_FOLDER_LINK");
        }
        const auto names = [&] {
            return QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::Hidden);
        };
        const QStringList before = names();
        HistoryStore store;
        HistoryFile file(fsPath(folder));
        const std::optional<QString> loaded = file.load(store);
        QVERIFY(loaded);
        QVERIFY2(loaded->startsWith("The history is not kept across restarts: ") &&
                     loaded->contains(folder + " is a "),
                 qPrintable(*loaded));
        fill(store);
        QVERIFY(file.save(store));
        QCOMPARE(names(), before);
        QCOMPARE(readAll(elsewhere + "/history.txt"), "not a history\n");
        QFile::remove(_root.path() + "/linked");
    }

    // A link planted where the new file is made is removed, not written through.
    void linkAtTheNewFile() {
        const QString outside = _root.path() + "/outside";
        QVERIFY(write(outside, "untouched\n"));
        if (!makeLink(outside, _file + ".new"))
            QSKIP("this system makes no symbolic link here");
        HistoryStore store;
        fill(store);
        QCOMPARE(HistoryFile(fsPath(_folder)).save(store), std::nullopt);
        QCOMPARE(readAll(outside), "untouched\n");
        QCOMPARE(readAll(_file), filledText());
    }

    // A disk that fills up, made by the file-size limit (ulimit -f), which fails the write as a
    // full disk does (EFBIG where ENOSPC would come); /dev/full cannot stand in, as the file is
    // always made new in the state folder. The file keeps its last whole content, the store all.
    void writeFails() {
#ifdef Q_OS_WIN
        QSKIP("Windows has no limit on file sizes to stand in for a full disk");
#else
        // As the program does at start (failWritesPastTheSizeLimit): the write fails instead.
        std::signal(SIGXFSZ, SIG_IGN);
        HistoryStore store;
        fill(store);
        HistoryFile file(fsPath(_folder));
        QCOMPARE(file.save(store), std::nullopt);
        const QByteArray before = readAll(_file);
        store.record({T0 + 9 * MINUTE, {}, HistoryMode::Balanced, {}});
        {
            const FileSizeLimit limit(16);
            QVERIFY(limit.set);
            const std::optional<QString> line = file.save(store);
            QVERIFY(line);
            QVERIFY2(line->startsWith("The history cannot be written, and is kept in memory only: "
                                      "Cannot write " +
                                      _file + ".new: File too large"),
                     qPrintable(*line));
            QCOMPARE(file.save(store), std::nullopt); // told once
            QCOMPARE(readAll(_file), before);
            QVERIFY(!exists(_file + ".new"));
        }
        QCOMPARE(store.minutesSince(0).size(), std::size_t(4));
        QCOMPARE(file.save(store), std::nullopt);
        QCOMPARE(readAll(_file).count("\nminute "), 4);
        // Failing again after a success is told again.
        const FileSizeLimit limit(16);
        QVERIFY(file.save(store));
#endif
    }
};

QTEST_APPLESS_MAIN(TestHistoryFile)
#include "tst_history_file.moc"
