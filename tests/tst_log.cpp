// SPDX-License-Identifier: GPL-3.0-or-later
// The log file against this system's files: lines with their time, the rotation at the cap, and
// the places it refuses to write.
#include "LineRepeats.h"
#include "LogFile.h"
#include "RunMarker.h"
#include "diagnostic_capture.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

const QRegularExpression
    STAMPED_LINE(QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z (.*)$)"));

// A marker's name as the program gives it, after its lock's.
constexpr const char* MARKER_NAME = "-opt-orvane-orvane.running";

std::filesystem::path fsPath(const QString& path) {
    return std::filesystem::path(path.toStdU16String());
}

QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// The lines of a log without their times; a line without one is kept whole, to fail the compare.
QStringList textsOf(const QByteArray& log) {
    QStringList texts;
    for (const QString& line : QString::fromUtf8(log).split('\n', Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch match = STAMPED_LINE.match(line);
        texts << (match.hasMatch() ? match.captured(1) : "unstamped: " + line);
    }
    return texts;
}

// A symbolic link, or nothing where this system cannot make one.
bool makeLink(const QString& target, const QString& link) {
    std::error_code error;
    std::filesystem::create_symlink(fsPath(target), fsPath(link), error);
    return !error;
}

// The file or folder given to another user, or false where this cannot be done (Windows, or
// not root).
bool giveAway(const QString& path) {
#ifdef Q_OS_WIN
    Q_UNUSED(path);
    return false;
#else
    return ::geteuid() == 0 && ::chown(QFile::encodeName(path).constData(), 65534, 65534) == 0;
#endif
}

} // namespace

class TestLog : public QObject {
    Q_OBJECT

    QTemporaryDir root;
    QString folder() const { return root.filePath("orvane"); }
    QString logPath() const { return folder() + "/orvane.log"; }
    QString previousPath() const { return folder() + "/orvane.log.1"; }

private slots:
    void init() {
        QVERIFY(root.isValid());
        QDir(folder()).removeRecursively();
        QFile::remove(folder());
    }

    void stampsEveryLineInUtc() {
        using namespace std::chrono;
        const auto time = sys_days{2026y / March / 1} + 18h + 4min + 5s + 123ms;
        QCOMPARE(timestampedLine(time, "Set mode G_Mode: ok"),
                 std::string("2026-03-01T18:04:05.123Z Set mode G_Mode: ok\n"));
        // A platform's text may end in a line break: the file keeps one line per line.
        QCOMPARE(timestampedLine(time, "Access denied.\r\n"),
                 std::string("2026-03-01T18:04:05.123Z Access denied.  \n"));
    }

    // The folder is made when missing; a later opening appends.
    void appendsAcrossOpenings() {
        LogFile(fsPath(folder())).append("Starting");
        LogFile(fsPath(folder())).append("Starting again");
        QCOMPARE(textsOf(contents(logPath())), QStringList({"Starting", "Starting again"}));
        QVERIFY(!QFile::exists(previousPath()));
    }

    // Missing folders are made for the user alone, whatever the umask would let others have.
    void makesMissingFoldersPrivate() {
#ifdef Q_OS_WIN
        QSKIP("Windows: the folders take the access list of the profile's folder");
#else
        const QString made = root.filePath("made");
        const mode_t umask = ::umask(0);
        LogFile(fsPath(made + "/orvane")).append("Starting");
        ::umask(umask);
        for (const QString& folder : {made, made + "/orvane"}) {
            struct stat status;
            QCOMPARE(::stat(QFile::encodeName(folder).constData(), &status), 0);
            QCOMPARE(status.st_mode & 07777, mode_t(0700));
        }
        QVERIFY(QDir(made).removeRecursively());
#endif
    }

    // Windows: the open log holds its folder without delete sharing, so that nobody renames it
    // and puts another folder or a junction in its place while the program writes.
    void holdsItsFolderInPlace() {
#ifndef Q_OS_WIN
        QSKIP("POSIX has no sharing modes: the log reaches its files through its open folder, "
              "wherever that is moved");
#else
        LogFile log(fsPath(folder()));
        log.append("line");
        const QString from = QDir::toNativeSeparators(folder());
        const QString to = QDir::toNativeSeparators(root.filePath("moved"));
        const BOOL moved = MoveFileExW(reinterpret_cast<const wchar_t*>(from.utf16()),
                                       reinterpret_cast<const wchar_t*>(to.utf16()), 0);
        const DWORD error = GetLastError();
        QVERIFY(!moved);
        QCOMPARE(error, DWORD(ERROR_SHARING_VIOLATION));
        log.append("still here");
        QCOMPARE(textsOf(contents(logPath())), QStringList({"line", "still here"}));
#endif
    }

    // A second start writes its lines before the lock refuses it; copies of the program at
    // other paths run side by side.
    void twoProgramsShareTheLog() {
        LogFile first(fsPath(folder()));
        LogFile second(fsPath(folder()));
        first.append("first");
        second.append("second");
        first.append("first again");
        QCOMPARE(textsOf(contents(logPath())), QStringList({"first", "second", "first again"}));
    }

    // A huge line (a stored value of megabytes) is cut at a character's start and marked, and
    // the lines after it are whole, in the same file.
    void cutsALongLineAndMarksTheCut() {
        LogFile log(fsPath(folder()));
        const std::string huge = std::string(LogFile::MAX_LINE_BYTES - 1, 'x') + "\u00e9" +
                                 std::string(20 * 1024 * 1024, 'y');
        log.append(huge);
        log.append("Fail-safe reset");
        const QString cut = QString(LogFile::MAX_LINE_BYTES - 1, 'x') +
                            QStringLiteral(" [cut: %1 more bytes]")
                                .arg(huge.size() - (LogFile::MAX_LINE_BYTES - 1));
        QCOMPARE(textsOf(contents(logPath())), QStringList({cut, "Fail-safe reset"}));
        QVERIFY(!QFile::exists(previousPath()));
    }

    // A line's repeats within the interval after its first few cost no line; their count is one
    // line once the interval is over, told with the next line logged. Time in seconds from a
    // fixed start.
    void countsRepeatsWithinTheInterval() {
        using namespace std::chrono_literals;
        const LineRepeats::Clock::time_point start{};
        LineRepeats repeats;
        const auto at = [&](std::chrono::seconds time, const char* line) {
            return repeats.admit(line, start + time);
        };
        using Lines = std::vector<std::string>;
        const Lines gMode{"Set mode G_Mode: ok"}, balanced{"Set mode Balanced: ok"};
        // The first few alike are written, as a run prints its start's Balanced and its exit's.
        QCOMPARE(at(0s, "Set mode G_Mode: ok"), gMode);
        QCOMPARE(at(1s, "Set mode Balanced: ok"), balanced);
        QCOMPARE(at(2s, "Set mode G_Mode: ok"), gMode);
        QCOMPARE(at(3s, "Set mode G_Mode: ok"), gMode);
        QCOMPARE(at(4s, "Set mode G_Mode: ok"), Lines{});
        QCOMPARE(at(5s, "Set mode Balanced: ok"), balanced);
        QCOMPARE(at(6s, "Set mode Balanced: ok"), balanced);
        QCOMPARE(at(7s, "Set mode Balanced: ok"), Lines{});
        QCOMPARE(at(9s, "Set mode G_Mode: ok"), Lines{});
        QCOMPARE(at(9s, "Fail-safe tripped at GPU=90 CPU=60"),
                 Lines{"Fail-safe tripped at GPU=90 CPU=60"});
        // The first line's interval is over at 10 s, the second's at 11 s.
        QCOMPARE(at(10s, "Set mode G_Mode: ok"),
                 (Lines{"Repeated 2 more times within 10 s: Set mode G_Mode: ok",
                        "Set mode G_Mode: ok"}));
        QCOMPARE(
            at(11s, "Fail-safe reset"),
            (Lines{"Repeated 1 more time within 10 s: Set mode Balanced: ok", "Fail-safe reset"}));
        // A line without repeats ends its interval silently.
        QCOMPARE(at(30s, "Fail-safe reset"), Lines{"Fail-safe reset"});
    }

    // Only so many distinct lines are followed: a new one beyond them ends the oldest one's
    // interval, its count told first.
    void followsABoundedNumberOfLines() {
        LineRepeats repeats;
        const LineRepeats::Clock::time_point now{};
        for (std::uint64_t i = 0; i <= LineRepeats::BURST; ++i)
            repeats.admit("first", now);
        for (std::size_t i = 1; i < LineRepeats::FOLLOWED; ++i)
            repeats.admit("line " + std::to_string(i), now);
        QCOMPARE(repeats.admit("one more", now),
                 (std::vector<std::string>{"Repeated 1 more time within 10 s: first", "one more"}));
        QCOMPARE(repeats.admit("first", now), std::vector<std::string>{"first"});
    }

    // At the cap the file becomes the previous one, replacing an older previous one.
    void rotatesAtTheCap() {
        QVERIFY(QDir().mkpath(folder()));
        const QByteArray older(70, 'o');
        const QByteArray filled = QByteArray(69, 'x') + '\n';
        write(previousPath(), older);
        write(logPath(), filled);
        LogFile log(fsPath(folder()), 100);
        log.append("first"); // 70 + 31 bytes would pass 100
        QCOMPARE(contents(previousPath()), filled);
        QCOMPARE(textsOf(contents(logPath())), QStringList({"first"}));
        log.append("second");
        log.append("third: full"); // 31 + 32 + 37 bytes: exactly the cap, still this file
        QCOMPARE(textsOf(contents(logPath())), QStringList({"first", "second", "third: full"}));
        QCOMPARE(QFileInfo(logPath()).size(), 100);
        log.append("fourth"); // would pass it
        QCOMPARE(textsOf(contents(previousPath())),
                 QStringList({"first", "second", "third: full"}));
        QCOMPARE(textsOf(contents(logPath())), QStringList({"fourth"}));
    }

    // The file deleted or renamed while open (by hand, a clean-up, another copy's rotation): the
    // next line goes to a new file under the log's name, which says why it is new.
    void followsTheNameWhenTheFileIsGone_data() {
        QTest::addColumn<std::function<bool(TestLog*)>>("takeAway"); // false: cannot be shown here
        QTest::addColumn<QStringList>("logAfter");
        QTest::addColumn<QString>("keptName"); // where the old file's lines are kept, if anywhere
        const QStringList afterNote{LogFile::MOVED_NOTE, "after", "again"};
        QTest::newRow("deleted") << std::function([](TestLog* test) {
            // Windows may keep the name of a deleted file until its last handle closes.
            return QFile::remove(test->logPath()) && !QFile::exists(test->logPath());
        }) << afterNote << QString();
        QTest::newRow("renamed") << std::function([](TestLog* test) {
            return QFile::rename(test->logPath(), test->folder() + "/renamed.log");
        }) << afterNote << "renamed.log";
        QTest::newRow("rotated by another copy") << std::function([](TestLog* test) {
            LogFile(fsPath(test->folder()), 1).append("other");
            return true;
        }) << QStringList{"other"} + afterNote << "orvane.log.1";
    }
    void followsTheNameWhenTheFileIsGone() {
        QFETCH(std::function<bool(TestLog*)>, takeAway);
        QFETCH(QStringList, logAfter);
        QFETCH(QString, keptName);
        LogFile log(fsPath(folder()));
        log.append("before");
        // The row "deleted" stands for recent Windows on NTFS, whose deletion frees the name at
        // once (POSIX semantics) although the log holds the file; Wine, like older Windows,
        // keeps the name until the last handle closes.
        if (!takeAway(this))
            QSKIP("This system keeps the name of a deleted file while it is open");
        log.append("after");
        log.append("again");
        QCOMPARE(textsOf(contents(logPath())), logAfter);
        if (!keptName.isEmpty())
            QCOMPARE(textsOf(contents(folder() + "/" + keptName)), QStringList{"before"});
    }

    // A link planted under the previous file's name is replaced, not written through.
    void rotationReplacesALinkAsThePreviousFile() {
        QVERIFY(QDir().mkpath(folder()));
        const QString victim = root.filePath("victim");
        write(victim, "victim");
        // Windows: a file symbolic link (mklink), which Wine does not make.
        if (!makeLink(victim, previousPath()))
            QSKIP("This system makes no symbolic links");
        write(logPath(), QByteArray(99, 'x'));
        LogFile(fsPath(folder()), 100).append("after");
        QCOMPARE(contents(victim), QByteArray("victim"));
        QVERIFY(!QFileInfo(previousPath()).isSymLink());
        QCOMPARE(contents(previousPath()), QByteArray(99, 'x'));
    }

    // A reader holding the file (on Windows one that does not share its deletion) can only delay
    // the rotation: no line is lost, and the next line rotates.
    void aReaderDelaysTheRotationAtMost() {
        QVERIFY(QDir().mkpath(folder()));
        const QByteArray filled = QByteArray(98, 'x') + '\n';
        write(logPath(), filled);
        LogFile log(fsPath(folder()), 100);
        {
            QFile reader(logPath());
            QVERIFY(reader.open(QIODevice::ReadOnly));
            log.append("while read");
        }
        log.append("after");
        QStringList texts = textsOf(contents(previousPath())) + textsOf(contents(logPath()));
        texts.removeAll("unstamped: " + QString::fromLatin1(filled.trimmed()));
        QCOMPARE(texts, QStringList({"while read", "after"}));
        QVERIFY(QFileInfo(logPath()).size() <= 100);
    }

    // A run's marker beside the log: an end by the program's own choice leaves none; one left
    // behind is told by the next run, which takes it over until its own end.
    void runMarkerTellsADeath() {
        const auto here = [this] { return fsPath(folder()); };
        const std::optional<std::string> none, told = RESTART_LINE;
        const QString marker = folder() + "/" + MARKER_NAME;
        LineCapture capture;
        QCOMPARE(markRun(MARKER_NAME, here), none);
        QVERIFY(QFile::exists(marker));
        unmarkRun();
        QVERIFY(!QFile::exists(marker));
        QCOMPARE(markRun(MARKER_NAME, here), none);
        // Died: the next run finds the marker.
        QCOMPARE(markRun(MARKER_NAME, here), told);
        const QByteArray left = contents(marker);
        QCOMPARE(markRun(MARKER_NAME, here), told);
        QCOMPARE(contents(marker), left);
        unmarkRun();
        QCOMPARE(markRun(MARKER_NAME, here), none);
        unmarkRun();
        QCOMPARE(capture.lines(), QStringList());
    }

    // A marker that cannot be made or deleted costs one line each, and nothing else.
    void unusableRunMarkerCostsOneLine() {
        const auto here = [this] { return fsPath(folder()); };
        const QString marker = folder() + "/" + MARKER_NAME;
        QVERIFY(QDir().mkpath(marker));
        std::optional<std::string> line = markRun(MARKER_NAME, here);
        QVERIFY(line);
        QVERIFY2(line->starts_with("No restart marker, so a crash of this run goes untold at the "
                                   "next start: Cannot open the restart marker ") &&
                     QString::fromStdString(*line).contains(MARKER_NAME),
                 line->c_str());
        QCOMPARE(
            markRun(MARKER_NAME,
                    []() -> std::filesystem::path {
                        throw std::runtime_error("No home folder for the log");
                    }),
            std::optional<std::string>("No restart marker, so a crash of this run goes "
                                       "untold at the next start: No home folder for the log"));
        LineCapture capture;
        unmarkRun();
        QCOMPARE(capture.lines(), QStringList());
        QVERIFY(QFileInfo(marker).isDir());

        // Deleted from outside while the run goes on. Windows keeps the name of a deleted file
        // while it is open, and deletes it again without complaint.
        QVERIFY(QDir(marker).removeRecursively());
        QCOMPARE(markRun(MARKER_NAME, here), std::optional<std::string>());
        QVERIFY(QFile::remove(marker));
        const bool nameKept = QFile::exists(marker);
        unmarkRun();
        QVERIFY(!QFile::exists(marker));
        if (nameKept)
            QCOMPARE(capture.lines(), QStringList());
        else
            QVERIFY2(capture.lines().size() == 1 &&
                         capture.lines()[0].startsWith("Cannot delete the restart marker "),
                     qPrintable(capture.lines().join(u'|')));
    }

    // Where the suite cannot make a link itself (Wine), the runner gives it one: a host's link to
    // a folder, which Wine shows as a junction. It stands for the row "folder is a link".
    void refusesAGivenFolderLink() {
        const QString link = qEnvironmentVariable("ORVANE_TEST_FOLDER_LINK");
        if (link.isEmpty())
            QSKIP("no folder link given in ORVANE_TEST_FOLDER_LINK");
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, LogFile(fsPath(link)));
        QVERIFY(!QFile::exists(link + "/orvane.log"));
    }

    // Links stand for a junction or symbolic link (mklink /J, /D or none) on Windows, none of
    // which Wine's mklink or CreateSymbolicLink makes (refusesAGivenFolderLink runs the folder's
    // there, on a host's link). Owners are POSIX's alone: on Windows the log's folder is in the
    // user's own profile, whose access list lets only the user, SYSTEM and administrators write
    // there, and no owner is checked.
    void refusesWhatIsNoFolderOrFileOfItsOwn_data() {
        QTest::addColumn<std::function<bool(TestLog*)>>("plant"); // false: cannot be made here
        QTest::addColumn<QString>("problem");
        QTest::addColumn<QString>("logFolder"); // under the test's folder
        QTest::newRow("file as the folder") << std::function([](TestLog* test) {
            write(test->folder(), "a file");
            return true;
        }) << "The log folder"
                                            << "orvane";
        QTest::newRow("file as the state folder") << std::function([](TestLog* test) {
            write(test->root.filePath("state"), "a file");
            return true;
        }) << "state"
                                                  << "state/orvane";
        QTest::newRow("folder as the file")
            << std::function([](TestLog* test) { return QDir().mkpath(test->logPath()); })
            << "orvane.log"
            << "orvane";
        QTest::newRow("folder is a link") << std::function([](TestLog* test) {
            QDir().mkpath(test->root.filePath("elsewhere"));
            return makeLink(test->root.filePath("elsewhere"), test->folder());
        }) << "link"
                                          << "orvane";
        QTest::newRow("file is a link") << std::function([](TestLog* test) {
            QDir().mkpath(test->folder());
            write(test->root.filePath("victim"), "victim");
            return makeLink(test->root.filePath("victim"), test->logPath());
        }) << "link"
                                        << "orvane";
        QTest::newRow("folder of another user") << std::function([](TestLog* test) {
            return QDir().mkpath(test->folder()) && giveAway(test->folder());
        }) << "orvane belongs to another user (uid 65534)"
                                                << "orvane";
        QTest::newRow("file of another user") << std::function([](TestLog* test) {
            QDir().mkpath(test->folder());
            write(test->logPath(), "theirs");
            return giveAway(test->logPath());
        }) << "orvane.log belongs to another user (uid 65534)"
                                              << "orvane";
    }

    void refusesWhatIsNoFolderOrFileOfItsOwn() {
        QFETCH(std::function<bool(TestLog*)>, plant);
        QFETCH(QString, problem);
        QFETCH(QString, logFolder);
        QFile::remove(root.filePath("state"));
        QFile::remove(root.filePath("victim"));
        if (!plant(this))
            QSKIP("This system makes no symbolic links, or only root can give a file away");
        try {
            LogFile log(fsPath(root.filePath(logFolder)));
            QFAIL("the log was opened");
        } catch (const std::runtime_error& error) {
            const QString message = QString::fromUtf8(error.what());
            QVERIFY2(message.contains(problem), qPrintable(message));
        }
        if (QFile::exists(root.filePath("victim")))
            QCOMPARE(contents(root.filePath("victim")), QByteArray("victim"));
        QVERIFY(!QFile::exists(root.filePath("elsewhere/orvane.log")));
    }
};

QTEST_GUILESS_MAIN(TestLog)
#include "tst_log.moc"
