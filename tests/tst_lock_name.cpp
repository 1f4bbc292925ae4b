// SPDX-License-Identifier: GPL-3.0-or-later
// The single-instance lock's file name: a pure function of the executable's path, the same on
// every system for either path style.
#include "AppLock.h"

#include <QTest>

// Runs a table of paths through lockFileName and compares the whole resulting name. Qt Test calls
// lockName once for each row that lockName_data adds, matching the two by name. Each row passes
// its own path style, so Windows and POSIX rules are both checked whatever system runs the test.
class TestLockName : public QObject {
    Q_OBJECT

private slots:
    void lockName_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<PathStyle>("style");
        QTest::addColumn<QString>("name");
        const auto win = PathStyle::Windows;
        const auto posix = PathStyle::Posix;
        QTest::newRow("drive, spaces")
            << R"(D:\Apps\Fan Control\app.exe)" << win << "D-Apps-Fan Control-app.lock";
        QTest::newRow("dot segments") << "C:/Tools/./sub/../app.exe" << win << "C-Tools-app.lock";
        QTest::newRow("mixed separators")
            << R"(C:\Tools/sub\\app.exe)" << win << "C-Tools-sub-app.lock";
        QTest::newRow("dots in directories") << R"(C:\Program Files (x86)\My.App\v1.2\run.exe)"
                                             << win << "C-Program Files (x86)-My.App-v1.2-run.lock";
        QTest::newRow("case kept") << R"(c:\TOOLS\App.EXE)" << win << "c-TOOLS-App.lock";
        // The first ".." removes "a"; the second finds nothing left to remove, and the drive
        // stays.
        QTest::newRow("above the root") << R"(C:\a\..\..\b.exe)" << win << "C-b.lock";
        QTest::newRow("only the last extension")
            << R"(C:\x\app.tar.exe)" << win << "C-x-app.tar.lock";
        // Both leading separators become dashes here, while a doubled one further in counts once.
        QTest::newRow("network path")
            << R"(\\server\share\app.exe)" << win << "--server-share-app.lock";
        QTest::newRow("posix") << "/opt/orvane/bin/orvane" << posix
                               << "-opt-orvane-bin-orvane.lock";
        QTest::newRow("posix dot segments and spaces")
            << "/home/u/my apps/./x/../orvane.AppImage" << posix << "-home-u-my apps-orvane.lock";
        QTest::newRow("posix dots in directories")
            << "/opt/v1.2/orvane" << posix << "-opt-v1.2-orvane.lock";
        // The leading dot starts the name, not an extension, so nothing is cut off.
        QTest::newRow("posix hidden name") << "/opt/.orvane" << posix << "-opt-.orvane.lock";
        // "a\..\b" is one segment, so its ".." removes nothing, yet its backslashes still become
        // dashes.
        QTest::newRow("posix backslash is a character")
            << R"(/opt/a\..\b/orvane)" << posix << "-opt-a-..-b-orvane.lock";
        // Unlike a network path, the doubled leading slash gives one dash; the trailing slash
        // gives none.
        QTest::newRow("posix doubled separators")
            << "//opt//Orvane/" << posix << "-opt-Orvane.lock";
    }
    void lockName() {
        QFETCH(QString, path);
        QFETCH(PathStyle, style);
        QFETCH(QString, name);
        QCOMPARE(lockFileName(path, style), name);
    }
};

QTEST_APPLESS_MAIN(TestLockName)
#include "tst_lock_name.moc"
