// SPDX-License-Identifier: GPL-3.0-or-later
// The per-user store where it is a file (the test runner gives the suite its own): files in its
// way and writes that fail, against this system's file system. A window that blocks on the store
// ends the suite through the watchdog instead of stalling the run.

#include "window_fixture.h"
#include "window_store.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QStandardPaths>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// The keys a save writes: the mode, the boosts, the thresholds and the fail-safe's flag, and the
// fans' followers, curves, hysteresis and response time.
constexpr qsizetype SAVED_KEYS = 12;

QString configDirectory() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}
QString organizationDirectory() {
    return configDirectory() + u'/' + ORVANE_GUI::APP_URL;
}
QString storeFile() {
    return organizationDirectory() + QStringLiteral("/DOVO.conf");
}

QMap<QString, QString> onDisk() {
    return storeOnDisk(ORVANE_GUI::APP_URL, QStringLiteral("DOVO"));
}

const QString CANNOT_BE_SAVED = QStringLiteral("Settings cannot be saved");

void storeMode(const QString& mode) {
    replaceStoreOnDisk(ORVANE_GUI::APP_URL, QStringLiteral("DOVO"), {{"app/mode", mode}});
}

// Ends the suite unless it is gone within the time.
class Watchdog {
public:
    explicit Watchdog(std::chrono::seconds limit = std::chrono::seconds(30)) {
        _thread = std::thread([this, limit] {
            std::unique_lock lock(_mutex);
            if (!_gone.wait_for(lock, limit, [this] { return _done; }))
                qFatal("the window has blocked on the settings store for %d s", int(limit.count()));
        });
    }
    ~Watchdog() {
        {
            const std::lock_guard lock(_mutex);
            _done = true;
        }
        _gone.notify_one();
        _thread.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    std::mutex _mutex;
    std::condition_variable _gone;
    bool _done = false;
    std::thread _thread;
};

// A file system that takes no more bytes: the process may write no byte to any regular file.
// Root is held to it too. The signal that would end the process instead is ignored.
class NoRoomForBytes {
public:
    void on() {
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &_before), 0);
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit none = _before;
        none.rlim_cur = 0;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &none), 0);
        _on = true;
    }
    void off() {
        if (!std::exchange(_on, false))
            return;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &_before), 0);
        std::signal(SIGXFSZ, SIG_DFL);
    }

private:
    rlimit _before{};
    bool _on = false;
};

void makeFifo(const QString& path) {
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
}

// What a regular file at path holds, links followed; empty when there is none.
QByteArray content(const QString& path) {
    QFile file(path);
    return QFileInfo(path).isFile() && file.open(QIODevice::ReadOnly) ? file.readAll()
                                                                      : QByteArray();
}

// The kind of file at path, links not followed.
mode_t fileKind(const QString& path) {
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & S_IFMT : 0;
}

} // namespace

class TestWindowStoreFaults : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        if (!storeIsPrivate())
            QSKIP(NO_PRIVATE_STORE);
    }
    void init() { clearStore(); }
    void cleanup() {
        _noRoom.off();
        // Whatever stands there: the store's directory, a file or link in its place, the
        // organization's file, the link targets.
        for (const auto& path :
             {organizationDirectory(), organizationDirectory() + QStringLiteral(".conf"),
              configDirectory() + QStringLiteral("/elsewhere")})
            if (!QFile::remove(path))
                QDir(path).removeRecursively();
    }

    // A file that would block the store, and a link or another user's folder that would let
    // someone else decide where it writes: the store is not used in this run.
    void filesInTheWayAreNotUsed_data() {
        QTest::addColumn<QString>("path"); // under the configuration directory
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("wrong");
        const QString link = QStringLiteral(" is a symbolic link, which is never followed");
        QTest::newRow("FIFO in place of the file") << "orvane.app/DOVO.conf"
                                                   << "fifo"
                                                   << "orvane.app/DOVO.conf is a FIFO";
        QTest::newRow("link to a FIFO in place of the file") << "orvane.app/DOVO.conf"
                                                             << "link to fifo"
                                                             << "orvane.app/DOVO.conf" + link;
        QTest::newRow("link to a regular file in place of the file")
            << "orvane.app/DOVO.conf"
            << "link to file"
            << "orvane.app/DOVO.conf" + link;
        QTest::newRow("link in place of the folder") << "orvane.app"
                                                     << "link to folder"
                                                     << "orvane.app" + link;
        QTest::newRow("folder of another user") << "orvane.app"
                                                << "foreign folder"
                                                << "orvane.app belongs to another user (uid 65534)";
        QTest::newRow("directory in place of the file") << "orvane.app/DOVO.conf"
                                                        << "directory"
                                                        << "orvane.app/DOVO.conf is a directory";
        QTest::newRow("directory in place of the lock")
            << "orvane.app/DOVO.conf.lock"
            << "directory"
            << "orvane.app/DOVO.conf.lock is a directory";
        QTest::newRow("link in place of the lock") << "orvane.app/DOVO.conf.lock"
                                                   << "link to new file"
                                                   << "orvane.app/DOVO.conf.lock" + link;
        QTest::newRow("FIFO in place of the organization's file") << "orvane.app.conf"
                                                                  << "fifo"
                                                                  << "orvane.app.conf is a FIFO";
    }
    void filesInTheWayAreNotUsed() {
        QFETCH(QString, path);
        QFETCH(QString, kind);
        QFETCH(QString, wrong);
        const QString obstacle = configDirectory() + u'/' + path;
        const QString elsewhere = configDirectory() + QStringLiteral("/elsewhere");
        // A stored mode that the window must not load from a store it does not use.
        storeMode(ModeName::G_Mode);
        if (kind == QLatin1String("foreign folder")) {
            if (::geteuid() != 0)
                QSKIP("only root can give a folder to another user");
            QCOMPARE(::chown(QFile::encodeName(obstacle).constData(), 65534, 65534), 0);
        } else if (kind == QLatin1String("link to folder")) {
            QVERIFY(QDir(configDirectory()).rename(path, QStringLiteral("elsewhere")));
            QVERIFY(QFile::link(elsewhere, obstacle));
        } else if (kind == QLatin1String("link to file")) {
            QVERIFY(QFile::rename(obstacle, elsewhere));
            QVERIFY(QFile::link(elsewhere, obstacle));
        } else {
            QFile::remove(obstacle);
            if (kind == QLatin1String("fifo")) {
                makeFifo(obstacle);
            } else if (kind == QLatin1String("link to fifo")) {
                makeFifo(elsewhere);
                QVERIFY(QFile::link(elsewhere, obstacle));
            } else if (kind == QLatin1String("link to new file")) {
                QFile target(elsewhere);
                QVERIFY(target.open(QIODevice::WriteOnly));
                target.close();
                QVERIFY(QFile::link(elsewhere, obstacle));
            } else {
                QVERIFY(QDir().mkpath(obstacle));
            }
        }
        const mode_t kindBefore = fileKind(obstacle);
        const QByteArray storedBefore = content(storeFile());

        const Watchdog watchdog;
        WindowFixture f;
        f.build();
        auto a = f.access();
        const QString problem = configDirectory() + u'/' + wrong;
        QCOMPARE(f.printedMatching("Settings"),
                 (QStringList{"Settings location: " + storeFile(),
                              "Settings are not saved in this run: " + problem}));
        QCOMPARE(f.notices->size(), std::size_t(1));
        QCOMPARE(f.notices->front().lines, (QStringList{CANNOT_BE_SAVED, storeFile()}));
        // The defaults, and the window goes on: values live for the run, without more words.
        QCOMPARE(a.mode(), ModeName::Balanced);
        a.limitCPU()->setCurrentText("70");
        a.tick();
        QCoreApplication::processEvents();
        QCOMPARE(a.settings().value("app/fan/cpu/threshold_temp").text, "70");
        QCOMPARE(f.printedMatching("Settings").size(), 2);
        QCOMPARE(f.notices->size(), std::size_t(1));
        QCOMPARE(fileKind(obstacle), kindBefore);
        // Nothing written where a link points.
        QCOMPARE(content(storeFile()), storedBefore);
    }

    // QLockFile's lock beside the store: a file made empty (as a program killed while taking the
    // lock leaves it) is gone by the first save, which writes; one that a live process holds
    // and never lets go makes the save fail, told once. Neither freezes the window: Qt alone
    // waits until the lock is 30 s old, and for good while its holder lives.
    void aLockLeftOrHeldBlocksNoTick_data() {
        QTest::addColumn<bool>("held");
        QTest::newRow("left empty") << false;
        QTest::newRow("held by a live process") << true;
    }
    void aLockLeftOrHeldBlocksNoTick() {
        QFETCH(bool, held);
        const QString lockPath = storeFile() + QStringLiteral(".lock");
        QVERIFY(QDir().mkpath(organizationDirectory()));
        QLockFile holder(lockPath);
        if (held) {
            holder.setStaleLockTime(0);
            QVERIFY(holder.tryLock(0));
        } else {
            QFile empty(lockPath);
            QVERIFY(empty.open(QIODevice::WriteOnly));
        }

        // Well short of Qt's 30 s, well beyond the second or two the store waits itself.
        const Watchdog watchdog(std::chrono::seconds(10));
        WindowFixture f;
        f.build(); // its first tick saves
        auto a = f.access();
        const QString told = "Settings cannot be saved to " + storeFile() + ": its lock file " +
                             lockPath + " is held by another program";
        QCOMPARE(f.printedMatching("Settings cannot"), held ? QStringList{told} : QStringList());
        QCOMPARE(onDisk().size(), held ? 0 : SAVED_KEYS);
        if (!held)
            return;
        a.limitCPU()->setCurrentText("70");
        a.tick();
        QCOMPARE(f.printedMatching("Settings cannot").size(), 1);
        holder.unlock();
        a.limitGPU()->setCurrentText("71");
        a.tick();
        QCOMPARE(onDisk().value("app/fan/cpu/threshold_temp"), QStringLiteral("70"));
        QCOMPARE(onDisk().size(), SAVED_KEYS);
    }

    void aMalformedFileIsSavedOverWithoutComplaint() {
        // Qt reads what it can of it and keeps a format error, which no save must be taken for.
        QVERIFY(QDir().mkpath(organizationDirectory()));
        QFile file(storeFile());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[app\nmode=G_Mode\n");
        file.close();

        const Watchdog watchdog;
        WindowFixture f;
        f.build();
        QCOMPARE(f.access().mode(), ModeName::G_Mode);
        QCOMPARE(f.printedMatching("Settings"), QStringList{"Settings location: " + storeFile()});
        QVERIFY(f.notices->empty());
        QCOMPARE(onDisk().value("app/mode"), ModeName::G_Mode);
        QCOMPARE(onDisk().size(), SAVED_KEYS);
    }

    void failedSavesAreToldOnceUntilOneWorks_data() {
        QTest::addColumn<QString>("cause");
        QTest::addColumn<QString>("reason");
        QTest::newRow("a regular file in place of the directory") << "file"
                                                                  << "Not a directory";
        QTest::newRow("no room for more bytes") << "no room"
                                                << "File too large";
    }
    void failedSavesAreToldOnceUntilOneWorks() {
        QFETCH(QString, cause);
        QFETCH(QString, reason);
        const auto fail = [&] {
            if (cause == QLatin1String("no room")) {
                _noRoom.on();
                return;
            }
            QVERIFY(QDir(organizationDirectory()).removeRecursively());
            QFile file(organizationDirectory());
            QVERIFY(file.open(QIODevice::WriteOnly));
        };
        const auto mend = [&] {
            _noRoom.off();
            if (cause == QLatin1String("file"))
                QVERIFY(QFile::remove(organizationDirectory()));
        };
        const QString told = "Settings cannot be saved to " + storeFile() + ": " + reason;

        const Watchdog watchdog;
        fail();
        WindowFixture f;
        f.build(); // its first tick saves
        auto a = f.access();
        QCOMPARE(f.printedMatching("Settings cannot"), QStringList{told});
        QCOMPARE(f.notices->size(), std::size_t(1));
        QCOMPARE(f.notices->front().lines, (QStringList{CANNOT_BE_SAVED, storeFile()}));

        a.limitCPU()->setCurrentText("70");
        a.tick();
        QCOMPARE(f.printedMatching("Settings cannot").size(), 1);
        QCOMPARE(f.notices->size(), std::size_t(1));

        // A save that works writes everything that failed before, and says nothing.
        mend();
        a.limitGPU()->setCurrentText("71");
        a.tick();
        QCOMPARE(f.printedMatching("Settings cannot").size(), 1);
        QCOMPARE(f.notices->size(), std::size_t(1));
        QCOMPARE(onDisk().value("app/fan/cpu/threshold_temp"), QStringLiteral("70"));
        QCOMPARE(onDisk().value("app/fan/gpu/threshold_temp"), QStringLiteral("71"));
        QCOMPARE(onDisk().size(), SAVED_KEYS);

        // After it, the next failure is told again.
        fail();
        a.limitCPU()->setCurrentText("72");
        a.tick();
        mend();
        QCOMPARE(f.printedMatching("Settings cannot"), (QStringList{told, told}));
        QCOMPARE(f.notices->size(), std::size_t(2));
    }

    void aLockDirectoryMadeWhileRunningBlocksNoTick() {
        const Watchdog watchdog;
        WindowFixture f;
        f.build();
        auto a = f.access();
        const QString lock = storeFile() + QStringLiteral(".lock");
        const QString told = "Settings cannot be saved to " + storeFile() + ": ";

        // A failed write leaves its changes pending in Qt's hands, and nothing but a save may
        // try them again: Qt's own later write would wait for the lock for good.
        _noRoom.on();
        a.limitCPU()->setCurrentText("70");
        a.tick();
        QVERIFY(QDir().mkpath(lock));
        QCoreApplication::processEvents();
        _noRoom.off();
        a.limitGPU()->setCurrentText("71");
        a.tick();
        QCOMPARE(f.printedMatching("Settings cannot"), QStringList{told + "File too large"});

        QVERIFY(QDir(lock).removeRecursively());
        a.limitCPU()->setCurrentText("72");
        a.tick();
        QCOMPARE(onDisk().value("app/fan/cpu/threshold_temp"), QStringLiteral("72"));
        QCOMPARE(onDisk().value("app/fan/gpu/threshold_temp"), QStringLiteral("71"));

        QVERIFY(QDir().mkpath(lock));
        a.limitGPU()->setCurrentText("73");
        a.tick();
        QCoreApplication::processEvents();
        QCOMPARE(f.printedMatching("Settings cannot"),
                 (QStringList{told + "File too large", told + lock + " is a directory"}));
        QCOMPARE(f.notices->size(), std::size_t(2));
    }

private:
    NoRoomForBytes _noRoom;
};

QTEST_MAIN(TestWindowStoreFaults)
#include "tst_window_store_faults.moc"
