// The single-instance lock between processes: a helper process takes the lock when told and
// holds it, against this system's own files.
#include "AppLock.h"
#include "Resources.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <stdexcept>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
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

bool canLock(const QString& path) {
    try {
        const AppLock lock(path);
        return true;
    } catch (const std::runtime_error&) {
        return false;
    }
}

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
            QVERIFY(!canLock(path));
            QVERIFY(!canLock(path)); // a refusal leaves the holder's lock alone
            if (LOCK_BY_DELETION)
                QVERIFY(!QFile::remove(path));
            QVERIFY(killed ? holder.kill() : holder.release());
        }
        QVERIFY(QFile::exists(path)); // never deleted, not even on release
        QVERIFY(canLock(path));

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

        QVERIFY(canLock(path));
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
    // The lock lies in the per-user runtime directory when there is one, named from the
    // executable's path made absolute against the current directory.
    void lockLocation() {
        const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
        QTemporaryDir runtime;
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        QCOMPARE(lockDirectory(), runtime.path());
        QCOMPARE(lockFilePath(QStringLiteral("./sub/../orvane")),
                 runtime.path() + u'/' + lockFileName(QDir::currentPath() + "/orvane"));
        qputenv("XDG_RUNTIME_DIR", "relative/dir");
        QCOMPARE(lockDirectory(), QDir::tempPath());
        qunsetenv("XDG_RUNTIME_DIR");
        QCOMPARE(lockDirectory(), QDir::tempPath());
        qputenv("XDG_RUNTIME_DIR", saved);
    }

    // A name found through the search path says nothing about the current directory.
    void startedPath() {
        QCOMPARE(startedExecutablePath("./bin/orvane"), QStringLiteral("./bin/orvane"));
        QCOMPARE(startedExecutablePath("/opt/x/orvane"), QStringLiteral("/opt/x/orvane"));
        QCOMPARE(startedExecutablePath("orvane"), executableFilePath());
        QCOMPARE(QFileInfo(executableFilePath()).fileName(), QStringLiteral("tst_lock"));
    }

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

        QVERIFY_THROWS_EXCEPTION(std::runtime_error, AppLock{path});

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
#endif
};

QTEST_GUILESS_MAIN(TestLock)
#include "tst_lock.moc"
