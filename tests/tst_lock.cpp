// SPDX-License-Identifier: GPL-3.0-or-later
// The single-instance lock between processes: a helper process takes the lock when told and
// holds it, against this system's own files.
#include "AppLock.h"
#include "Resources.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <optional>
#include <stdexcept>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <QStandardPaths>
#include <windows.h>
#endif

namespace {

#ifdef Q_OS_WIN
// A running instance's file cannot be deleted; a file left behind is deleted and made anew.
constexpr bool LOCK_BY_DELETION = true;
#else
// An open file can be deleted: the file is never deleted, only locked.
constexpr bool LOCK_BY_DELETION = false;
#endif

// A helper process that takes and lets go of locks when told, and holds the last one it got until
// its input closes.
class LockHolder {
public:
    LockHolder() {
        _process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        _process.start(QStringLiteral(ORVANE_LOCK_HELPER), {});
    }
    ~LockHolder() {
        if (_process.state() != QProcess::NotRunning) {
            _process.kill();
            _process.waitForFinished();
        }
    }
    bool started() { return _process.waitForStarted(); }
    // Takes the lock at path; "-" lets go of the one held.
    void go(const QString& path) { _process.write(path.toUtf8() + '\n'); }
    // "locked", "refused" or "released".
    QByteArray answer() {
        while (!_process.canReadLine() && _process.waitForReadyRead(10000)) {
        }
        return _process.readLine().trimmed();
    }
    bool release() {
        _process.closeWriteChannel();
        return _process.waitForFinished() && _process.exitCode() == 0;
    }
    bool kill() {
        _process.kill(); // no chance to clean up
        return _process.waitForFinished();
    }

private:
    QProcess _process;
};

// "locked", "held" (another process holds it) or the failure's own text.
QString tryLock(const QString& path) {
    try {
        const AppLock lock(path);
        return QStringLiteral("locked");
    } catch (const LockHeldElsewhere&) {
        return QStringLiteral("held");
    } catch (const std::runtime_error& error) {
        return QString::fromUtf8(error.what());
    }
}

// The failure's text when the lock directory is refused, else "accepted: DIRECTORY".
QString tryLockDirectory() {
    try {
        return QStringLiteral("accepted: ") + lockDirectory();
    } catch (const std::runtime_error& error) {
        return QString::fromUtf8(error.what());
    }
}

// Sets an environment variable (unset: nullopt) for the life of the object.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const std::optional<QString>& value)
        : _name(name),
          _saved(qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name))
                                                 : std::nullopt) {
        set(value ? std::optional<QByteArray>(QFile::encodeName(*value)) : std::nullopt);
    }
    ~ScopedEnvironment() { set(_saved); }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    void set(const std::optional<QByteArray>& value) {
        if (value)
            qputenv(_name, *value);
        else
            qunsetenv(_name);
    }
    const char* _name;
    std::optional<QByteArray> _saved;
};

QByteArray content(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

} // namespace

class TestLock : public QObject {
    Q_OBJECT

private slots:
    void otherProcess_data() {
        QTest::addColumn<bool>("killed");
        QTest::addColumn<QString>("directory");
        QTest::newRow("released") << false << "lock";
        QTest::newRow("killed") << true << "lock";
        // The per-user temporary directory lies under the user's name.
        QTest::newRow("killed, directory named outside ASCII")
            << true << QStringLiteral("Zo\u00eb \u03a9\u03bc\u03ad\u03b3\u03b1");
    }
    void otherProcess() {
        QFETCH(bool, killed);
        QFETCH(QString, directory);
        QTemporaryDir dir(QDir::tempPath() + u'/' + directory + "-XXXXXX");
        QVERIFY(dir.isValid());
        const QString path = QDir::toNativeSeparators(dir.filePath("-opt-orvane.lock"));
        {
            LockHolder holder;
            QVERIFY(holder.started());
            holder.go(path);
            QCOMPARE(holder.answer(), "locked");
            QCOMPARE(tryLock(path), "held");
            QCOMPARE(tryLock(path), "held"); // a refusal leaves the holder's lock alone
            if (LOCK_BY_DELETION)
                QVERIFY(!QFile::remove(path));
            QVERIFY(killed ? holder.kill() : holder.release());
        }
        QVERIFY(QFile::exists(path)); // never deleted, not even on release
        QCOMPARE(tryLock(path), "locked");

        const AppLock held(path);
        LockHolder second;
        QVERIFY(second.started());
        second.go(path);
        QCOMPARE(second.answer(), "refused");
        QVERIFY(QFile::exists(path));
    }

    // Whatever an ended instance, or anybody else, left at the path does not block a start.
    void leftoverFile() {
        QTemporaryDir dir;
        const QString path = QDir::toNativeSeparators(dir.filePath("app.lock"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("left behind");
        file.close();

        QCOMPARE(tryLock(path), "locked");
        QCOMPARE(content(path), LOCK_BY_DELETION ? QByteArray() : QByteArray("left behind"));
    }

    // Two processes take the lock at the same moment: on a fresh path they race on the
    // creation, on the path of the round before on the file left behind.
    void race() {
        QTemporaryDir dir;
        LockHolder first;
        LockHolder second;
        QVERIFY(first.started() && second.started());
        for (int round = 0; round < 200; ++round) {
            const QString path =
                QDir::toNativeSeparators(dir.filePath(QString("%1.lock").arg(round / 2)));
            first.go(path);
            second.go(path);
            QList<QByteArray> answers{first.answer(), second.answer()};
            std::sort(answers.begin(), answers.end());
            QVERIFY2(
                answers == (QList<QByteArray>{"locked", "refused"}),
                qPrintable(
                    QString("round %1: %2").arg(round).arg(QString::fromUtf8(answers.join(", ")))));
            first.go(QStringLiteral("-"));
            second.go(QStringLiteral("-"));
            QCOMPARE(first.answer(), "released");
            QCOMPARE(second.answer(), "released");
        }
    }

#ifndef Q_OS_WIN
    // The lock lies in the per-user runtime directory, named from the executable's path made
    // absolute against the current directory. Without one, in the program's state folder in the
    // user's home (made when missing), never in the shared temporary directory.
    void lockLocation_data() {
        QTest::addColumn<std::optional<QString>>("runtime"); // XDG_RUNTIME_DIR; @ = test folder
        QTest::addColumn<bool>("used");
        QTest::addColumn<int>("stateMode"); // of a state folder made before; 0: none
        QTest::newRow("private") << std::optional<QString>("@/runtime") << true << 0;
        QTest::newRow("unset") << std::optional<QString>() << false << 0;
        // Though a private folder of that name lies in the current directory.
        QTest::newRow("relative") << std::optional<QString>("runtime") << false << 0;
        QTest::newRow("open to others") << std::optional<QString>("@/open") << false << 0;
        // Others may read the state folder, not write to it.
        QTest::newRow("unset, state folder 755") << std::optional<QString>() << false << 0755;
    }
    void lockLocation() {
        QFETCH(std::optional<QString>, runtime);
        QFETCH(bool, used);
        QFETCH(int, stateMode);
        QTemporaryDir root;
        const auto makeDirectory = [&root](const char* name, mode_t mode) {
            const QByteArray path = QFile::encodeName(root.filePath(name));
            return ::mkdir(path.constData(), mode) == 0 && ::chmod(path.constData(), mode) == 0;
        };
        QVERIFY(makeDirectory("tmp", 0700) && makeDirectory("runtime", 0700) &&
                makeDirectory("open", 0755));
        if (stateMode)
            QVERIFY(makeDirectory("state", 0700) && makeDirectory("state/orvane", stateMode));
        if (runtime)
            runtime->replace(u'@', root.path());
        const QString saved = QDir::currentPath();
        QVERIFY(QDir::setCurrent(root.path()));
        const auto restore = qScopeGuard([&saved] { QDir::setCurrent(saved); });
        const ScopedEnvironment tmp("TMPDIR", root.filePath("tmp"));
        const ScopedEnvironment xdg("XDG_RUNTIME_DIR", runtime);
        // Its parent is made too.
        const ScopedEnvironment state("XDG_STATE_HOME", root.filePath("state"));

        const QString directory = lockDirectory();
        if (used) {
            QCOMPARE(directory, *runtime);
        } else {
            QCOMPARE(directory, root.filePath("state/orvane"));
            struct stat status;
            QCOMPARE(::lstat(QFile::encodeName(directory).constData(), &status), 0);
            QVERIFY(S_ISDIR(status.st_mode));
            QCOMPARE(status.st_uid, ::geteuid());
            QCOMPARE(status.st_mode & 07777, stateMode ? mode_t(stateMode) : 0700u);
            QCOMPARE(QDir(root.filePath("tmp")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
                     QStringList{});
        }
        QCOMPARE(lockFilePath(QStringLiteral("./sub/../orvane")),
                 directory + u'/' + lockFileName(QDir::currentPath() + "/orvane"));
    }

    // Without a usable runtime directory, a state folder that is not this user's own, or that
    // others may write to, is refused with a message that names it; nothing is made inside it.
    void fallbackRefused_data() {
        QTest::addColumn<QString>("problem");
        QTest::addColumn<int>("mode"); // for "mode"
        QTest::addColumn<QString>("why");
        QTest::newRow("another user's") << "owner" << 0 << "belongs to another user";
        QTest::newRow("others may write") << "mode" << 0777 << "others may write to it";
        QTest::newRow("its group may write") << "mode" << 0770 << "others may write to it";
        QTest::newRow("a symbolic link") << "link" << 0 << "is a symbolic link";
    }
    void fallbackRefused() {
        QFETCH(QString, problem);
        QFETCH(int, mode);
        QFETCH(QString, why);
        QTemporaryDir home;
        const ScopedEnvironment state("XDG_STATE_HOME", home.path());
        const ScopedEnvironment xdg("XDG_RUNTIME_DIR", std::nullopt);
        const QString fallback = lockDirectory(); // made fresh here, then spoilt
        QCOMPARE(fallback, home.filePath("orvane"));
        const QByteArray native = QFile::encodeName(fallback);
        if (problem == u"owner") {
            QCOMPARE(::chown(native.constData(), 65534, 65534), 0);
        } else if (problem == u"mode") {
            QCOMPARE(::chmod(native.constData(), mode_t(mode)), 0);
        } else {
            QVERIFY(QDir(home.path()).rename(QFileInfo(fallback).fileName(), "elsewhere"));
            QVERIFY(QFile::link(home.filePath("elsewhere"), fallback));
        }

        const QString failure = tryLockDirectory();
        QVERIFY2(failure.contains(fallback) && failure.contains(why), qPrintable(failure));
        QCOMPARE(QDir(fallback).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{});
    }

    // A FIFO at the lock path, which another program may have put there, is refused by name
    // at once rather than used.
    void fifoRefused() {
        QTemporaryDir dir;
        const QString path = dir.filePath("app.lock");
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        const QString failure = tryLock(path);
        QVERIFY2(failure.contains(path) && failure.contains("not a regular file"),
                 qPrintable(failure));
        QVERIFY(!QFileInfo(path).isFile());
    }

    // A name found through the search path says nothing about the current directory.
    void startedPath() {
        QCOMPARE(startedExecutablePath("./bin/orvane"), QStringLiteral("./bin/orvane"));
        QCOMPARE(startedExecutablePath("/opt/x/orvane"), QStringLiteral("/opt/x/orvane"));
        QCOMPARE(startedExecutablePath("orvane"), executableFilePath());
        QCOMPARE(QFileInfo(executableFilePath()).fileName(), QStringLiteral("tst_lock"));
    }

    // A symbolic link at the lock path is refused by name, and what it points to is left alone.
    void symlinkNotFollowed_data() {
        QTest::addColumn<bool>("targetExists");
        QTest::newRow("to a file") << true;
        QTest::newRow("dangling") << false;
    }
    void symlinkNotFollowed() {
        QFETCH(bool, targetExists);
        QTemporaryDir dir;
        const QString target = dir.filePath("precious");
        if (targetExists) {
            QFile file(target);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("keep me");
        }
        const QString path = dir.filePath("app.lock");
        QVERIFY(QFile::link(target, path));

        const QString failure = tryLock(path);
        QVERIFY2(failure.contains(path) && failure.contains("symbolic link"), qPrintable(failure));

        QCOMPARE(QFileInfo(path).isSymLink(), true);
        QCOMPARE(QFile::exists(target), targetExists);
        if (targetExists) {
            QCOMPARE(content(target), "keep me");
            const int fd = ::open(QFile::encodeName(target).constData(), O_RDONLY);
            QVERIFY(fd >= 0);
            QCOMPARE(::flock(fd, LOCK_EX | LOCK_NB), 0); // nothing holds the target
            ::close(fd);
        }
    }
#else
    // The profile's own temporary folder, whatever TEMP and TMP say.
    void lockLocation() {
        QTemporaryDir elsewhere;
        const QString native = QDir::toNativeSeparators(elsewhere.path());
        const ScopedEnvironment temp("TEMP", native);
        const ScopedEnvironment tmp("TMP", native);
        const QString directory = QDir::toNativeSeparators(
            QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Temp");
        QCOMPARE(tryLockDirectory(), "accepted: " + directory);
        QVERIFY(QFileInfo(directory).isDir());
    }

    // A lock folder that is a link (the runner provides one: Wine cannot make a junction, but
    // shows a host's symbolic link to a folder as one). What it points to is never touched.
    void folderLinkNotFollowed() {
        const QString link = qEnvironmentVariable("ORVANE_TEST_FOLDER_LINK");
        if (link.isEmpty())
            QSKIP("no folder link given in ORVANE_TEST_FOLDER_LINK");
        QVERIFY(GetFileAttributesW(reinterpret_cast<const wchar_t*>(link.utf16())) &
                FILE_ATTRIBUTE_REPARSE_POINT);
        const QString kept = QFileInfo(link).dir().filePath("target/app.lock");
        QFile file(kept);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("keep me");
        file.close();

        const QString failure = tryLock(QDir::toNativeSeparators(link + "/app.lock"));
        QVERIFY2(failure.contains(QDir::toNativeSeparators(link)) && failure.contains("link"),
                 qPrintable(failure));
        QCOMPARE(content(kept), "keep me");
    }

    // A symbolic link at the lock path is refused, and the file it points to is left alone.
    void fileLinkNotFollowed() {
        QTemporaryDir dir;
        const QString target = QDir::toNativeSeparators(dir.filePath("precious"));
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("keep me");
        file.close();
        const QString path = QDir::toNativeSeparators(dir.filePath("app.lock"));
        CreateSymbolicLinkW(reinterpret_cast<const wchar_t*>(path.utf16()),
                            reinterpret_cast<const wchar_t*>(target.utf16()),
                            SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
        const DWORD attributes = GetFileAttributesW(reinterpret_cast<const wchar_t*>(path.utf16()));
        // Wine reports success and makes nothing; Windows needs the right or developer mode.
        if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
            QSKIP("this system made no symbolic link to a file");

        const QString failure = tryLock(path);
        QVERIFY2(failure.contains(path) && failure.contains("link"), qPrintable(failure));
        QCOMPARE(content(target), "keep me");
    }
#endif
};

QTEST_GUILESS_MAIN(TestLock)
#include "tst_lock.moc"
