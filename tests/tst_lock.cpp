#include "AppLock.h"
#include "Resources.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <stdexcept>
#include <sys/file.h>
#include <unistd.h>

namespace {

// A helper process that tries the lock when told and holds what it gets until its input closes.
class LockHolder {
public:
    explicit LockHolder(const QString& path) {
        _process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        _process.start(QStringLiteral(ORVANE_LOCK_HELPER), {path});
    }
    ~LockHolder() {
        if (_process.state() != QProcess::NotRunning) {
            _process.kill();
            _process.waitForFinished();
        }
    }
    bool started() { return _process.waitForStarted(); }
    void go() { _process.write("go\n"); }
    // "locked" or "refused".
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
        _process.kill(); // SIGKILL: no chance to clean up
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

} // namespace

class TestLock : public QObject {
    Q_OBJECT

private slots:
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

    void otherProcess_data() {
        QTest::addColumn<bool>("killed");
        QTest::newRow("released") << false;
        QTest::newRow("killed") << true;
    }
    void otherProcess() {
        QFETCH(bool, killed);
        QTemporaryDir dir;
        const QString path = dir.filePath("-opt-orvane.lock");
        {
            LockHolder holder(path);
            QVERIFY(holder.started());
            holder.go();
            QCOMPARE(holder.answer(), "locked");
            QVERIFY(!canLock(path));
            QVERIFY(!canLock(path)); // a refusal leaves the holder's lock alone
            QVERIFY(killed ? holder.kill() : holder.release());
        }
        QVERIFY(QFile::exists(path)); // never deleted, not even on release
        QVERIFY(canLock(path));

        const AppLock held(path);
        LockHolder second(path);
        QVERIFY(second.started());
        second.go();
        QCOMPARE(second.answer(), "refused");
    }

    // Fresh paths race on the creation, the shared one on the lock of an existing file.
    void race() {
        QTemporaryDir dir;
        for (int round = 0; round < 60; ++round) {
            const QString path = dir.filePath(round % 2 ? QStringLiteral("shared.lock")
                                                        : QString("%1.lock").arg(round));
            LockHolder first(path);
            LockHolder second(path);
            QVERIFY(first.started() && second.started());
            first.go();
            second.go();
            QList<QByteArray> answers{first.answer(), second.answer()};
            std::sort(answers.begin(), answers.end());
            QCOMPARE(answers, (QList<QByteArray>{"locked", "refused"}));
        }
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
            QFile file(target);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), "keep me");
            const int fd = ::open(QFile::encodeName(target).constData(), O_RDONLY);
            QVERIFY(fd >= 0);
            QCOMPARE(::flock(fd, LOCK_EX | LOCK_NB), 0); // nothing holds the target
            ::close(fd);
        }
    }
};

QTEST_GUILESS_MAIN(TestLock)
#include "tst_lock.moc"
