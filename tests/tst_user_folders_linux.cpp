// SPDX-License-Identifier: GPL-3.0-or-later
// What an elevated process takes of HOME and the XDG folders from its environment: only folders
// that nobody but its user and root can change or swap, on this system's file system.
#include "ProcessHardening.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// mkdir() masks its mode with the umask, so the folder starts at 0700 and chmod() then sets the
// exact bits. Without that second call, 01777 or 0770 could lose the write bits the rows depend
// on. An existing path or a missing parent makes mkdir() fail and the result false.
bool makeFolder(const QString& path, mode_t mode) {
    const QByteArray native = QFile::encodeName(path);
    return ::mkdir(native.constData(), 0700) == 0 && ::chmod(native.constData(), mode) == 0;
}

// Changes the owner of this one folder, not of what lies in it. Giving a folder away needs root,
// so the call sits behind a check of geteuid().
bool giveAway(const QString& path) {
    return ::chown(QFile::encodeName(path).constData(), 65534, 65534) == 0;
}

// What HOME must become when it is refused: the folder in the effective user's password entry,
// looked up without HOME. A user without an entry gives an empty string.
QString passwordHome() {
    const passwd* user = ::getpwuid(::geteuid());
    return user ? QFile::decodeName(user->pw_dir) : QString();
}

} // namespace

class TestUserFolders : public QObject {
    Q_OBJECT

    QTemporaryDir _root; // this user's, 0700, in the shared temporary directory
    // Read when the object is made, before a test changes HOME, so that cleanup() can put it back
    // after each row.
    QByteArray _home = qgetenv("HOME");

private slots:
    void initTestCase() {
        QVERIFY(_root.isValid());
        const QString r = _root.path();
        QVERIFY(makeFolder(r + "/own", 0700));
        QVERIFY(makeFolder(r + "/readable", 0755));
        QVERIFY(makeFolder(r + "/group", 0770));
        QVERIFY(makeFolder(r + "/shared", 01777));
        QVERIFY(makeFolder(r + "/shared/mine", 0700));
        QVERIFY(QFile::link(r + "/own", r + "/link"));
        QFile file(r + "/file");
        QVERIFY(file.open(QIODevice::WriteOnly));
        if (::geteuid() == 0) {
            QVERIFY(makeFolder(r + "/foreign", 0755) && makeFolder(r + "/foreign/mine", 0700));
            // Another user's link in another user's folder: where ".." after it leads is theirs
            // to choose, whatever the text says.
            QVERIFY(QFile::link(r + "/shared", r + "/foreign/link"));
            QVERIFY(::lchown(QFile::encodeName(r + "/foreign/link").constData(), 65534, 65534) ==
                    0);
            QVERIFY(giveAway(r + "/foreign"));
        }
    }
    void cleanup() { qputenv("HOME", _home); }

    void home_data() {
        QTest::addColumn<QString>("home"); // @ = the test's folder
        QTest::addColumn<bool>("taken");
        QTest::newRow("own folder") << "@/own" << true;
        QTest::newRow("own, readable by others") << "@/readable/" << true;
        QTest::newRow("own, not made yet") << "@/own/not/yet" << true;
        QTest::newRow("own, in a sticky shared folder") << "@/shared/mine" << true;
        QTest::newRow("others may write to it") << "@/group" << false;
        QTest::newRow("a sticky shared folder") << "@/shared" << false;
        QTest::newRow("not made yet, in a sticky shared folder") << "@/shared/new" << false;
        QTest::newRow("a link to an own folder") << "@/link" << false;
        QTest::newRow("through a link") << "@/link/sub" << false;
        QTest::newRow("a file") << "@/file" << false;
        QTest::newRow("relative") << "own" << false;
        QTest::newRow("another user's") << "@/foreign" << false;
        QTest::newRow("own, in another user's") << "@/foreign/mine" << false;
        QTest::newRow("back up out of another user's link") << "@/foreign/link/../../own" << false;
        QTest::newRow("back up among own folders") << "@/own/../own" << false;
        QTest::newRow("a dot on the way") << "@/./own" << false;
    }
    void home() {
        QFETCH(QString, home);
        QFETCH(bool, taken);
        if (home.contains("foreign") && ::geteuid() != 0)
            QSKIP("only root can give a folder to another user");
        home.replace(u'@', _root.path());
        qputenv("HOME", QFile::encodeName(home));
        const std::vector<std::string> told = restrictUserFolders();
        QCOMPARE(qEnvironmentVariable("HOME"), taken ? home : passwordHome());
        QCOMPARE(told.size(), taken ? 0u : 1u);
        if (!taken)
            QCOMPARE(QString::fromStdString(told.front()),
                     "Not taking HOME from the environment: " + home +
                         " is not a folder of this user's alone");
    }

    // A user other than root (root drops to nobody in a child) takes no folder of root's as its
    // own, though root may write to any.
    void anotherUserTakesNoFolderOfRoots() {
        if (::geteuid() != 0)
            QSKIP("only root can act as another user");
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(2);
            ::clearenv(); // the suite's XDG folders are root's too
            ::setenv("HOME", "/", 1);
            const bool refused =
                restrictUserFolders().size() == 1 && qEnvironmentVariable("HOME") == passwordHome();
            ::_exit(refused ? 0 : 1);
        }
        int status = -1;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
    }

    // An XDG folder that is not taken goes, for its default under HOME; the search paths go;
    // what names no folder stays.
    void xdgVariables() {
        qputenv("XDG_STATE_HOME", QFile::encodeName(_root.filePath("own")));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(_root.filePath("group")));
        // Both search paths name the same own folder that XDG_STATE_HOME keeps, so it is not the
        // folder that makes them go. They go without a line in told, whose single entry is for
        // XDG_CONFIG_HOME.
        qputenv("XDG_CONFIG_DIRS", QFile::encodeName(_root.filePath("own")));
        qputenv("XDG_DATA_DIRS", QFile::encodeName(_root.filePath("own")));
        qputenv("XDG_SESSION_TYPE", "wayland");
        const std::vector<std::string> told = restrictUserFolders();
        QCOMPARE(qEnvironmentVariable("XDG_STATE_HOME"), _root.filePath("own"));
        QVERIFY(!qEnvironmentVariableIsSet("XDG_CONFIG_HOME"));
        QVERIFY(!qEnvironmentVariableIsSet("XDG_CONFIG_DIRS"));
        QVERIFY(!qEnvironmentVariableIsSet("XDG_DATA_DIRS"));
        QCOMPARE(qEnvironmentVariable("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
        QCOMPARE(told.size(), 1u);
        QVERIFY(QString::fromStdString(told.front()).startsWith("Not taking XDG_CONFIG_HOME"));
    }
};

QTEST_GUILESS_MAIN(TestUserFolders)
#include "tst_user_folders_linux.moc"
