// SPDX-License-Identifier: GPL-3.0-or-later
// The XDG autostart entry for real: written where the desktop looks for it, checked with
// desktop-file-validate, and started through GLib's desktop-entry launcher.
#include "Autorun.h"
#include "AutorunHeal.h"
#include "Resources.h"
#include "diagnostic_capture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Exercises the autostart functions against real files and real desktop tools. The tests go in
// through autorunTask and healAutorun, which work on the entry under XDG_CONFIG_HOME, or through
// addAutostartEntry, which takes its program, template and target as arguments and so can stay
// inside the temporary directory. Results are checked by reading the files back, by running
// external programs and by comparing the captured diagnostic lines. The entry path and the
// temporary directory are shared by the whole run, so a test sets up or clears what it depends on
// there.
QString entryPath() {
    return qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/autostart/orvane.desktop");
}

// Exit status and output of a program, or -1 when it cannot run.
std::pair<int, QString>
run(const QString& program, const QStringList& arguments,
    const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
    QProcess process;
    process.setProcessEnvironment(environment);
    // Merged, so the text a failing check shows includes what the program wrote to standard error.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // False for a program that could not start as well as for one still running after 20 seconds;
    // a crash is caught by the exit status check. All of them come back as -1.
    if (!process.waitForFinished(20000) || process.exitStatus() != QProcess::NormalExit)
        return {-1, process.errorString()};
    return {process.exitCode(), QString::fromUtf8(process.readAll())};
}

// The check "Enable autorun" and the start's repair make, on this system's files.
const auto replaceable = logonEntryHost().replaceableBecause;

// Returns whole lines in file order, and an empty list for a file that cannot be opened. The count
// matters as much as the text: a line break that leaked out of a path would show up as a second
// Exec line.
QStringList execLines(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(u'\n').filter(QRegularExpression("^Exec="));
}

} // namespace

class tst_AutorunXdg : public QObject {
    Q_OBJECT

    QTemporaryDir _dir;

private slots:
    void initTestCase() {
        QVERIFY(_dir.isValid());
        // An unset variable gives an empty string, which is not absolute, so the run ends here
        // instead of working on /autostart/orvane.desktop.
        QVERIFY(QDir::isAbsolutePath(qEnvironmentVariable("XDG_CONFIG_HOME")));
        QVERIFY(QFile::exists(resourcePath("orvane.desktop")));
    }

    // The running executable (this test) is what gets registered.
    void addTwiceLeavesOneValidEntry() {
        QCOMPARE(autorunTask("add"), 0);
        QCOMPARE(autorunTask("add"), 0);
        // The listing also shows that the second "add" left no extra file, such as a temporary
        // one, beside the entry.
        QCOMPARE(QDir(QFileInfo(entryPath()).path()).entryList(QDir::Files),
                 QStringList{"orvane.desktop"});
        const auto [status, output] = run("desktop-file-validate", {entryPath()});
        // Any output fails the check too, since the validator can print remarks and still exit
        // with 0.
        QVERIFY2(status == 0 && output.isEmpty(), qPrintable(output));
        QCOMPARE(
            execLines(entryPath()),
            QStringList{"Exec=" + desktopExecArgument(QCoreApplication::applicationFilePath()) +
                        " --minimized"});
    }

    void removeDeletesEntry() {
        QCOMPARE(autorunTask("add"), 0);
        QVERIFY(QFile::exists(entryPath()));
        QCOMPARE(autorunTask("remove"), 0);
        QVERIFY(!QFile::exists(entryPath()));
        // Nothing registered: a failure status, which the window still reports as "Disabled".
        LineCapture capture;
        QVERIFY(autorunTask("remove") != 0);
        QVERIFY(autorunTask("anything") != 0);
        QCOMPARE(capture.lines(), QStringList());
    }

    // A launcher must start exactly this file, whatever its path holds.
    void launchedThroughEntry_data() {
        QTest::addColumn<QString>("directory");
        QTest::newRow("space") << "my apps";
        QTest::newRow("quotes") << R"(it's "here")";
        QTest::newRow("backslash") << R"(a\b\\c)";
        QTest::newRow("dollar") << "$HOME${PATH}";
        QTest::newRow("backtick") << "`touch pwned`";
        QTest::newRow("shell") << "a;b|c&d>e<f*g?h#i(j)~k";
        QTest::newRow("newline") << "line\nExec=/bin/false";
        QTest::newRow("non-ASCII") << "Programme für Lüfter";
    }
    void launchedThroughEntry() {
        QFETCH(QString, directory);
        const QString dir =
            _dir.filePath(QLatin1String(QTest::currentDataTag()) + u'/' + directory);
        QVERIFY(QDir().mkpath(dir));
        const QString program = dir + "/orvane";
        QFile script(program);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nprintf '%s\\0' \"$0\" \"$@\" > \"$ORVANE_ARGV\"\n");
        script.close();
        QVERIFY(script.setPermissions(script.permissions() | QFile::ExeOwner));

        const QString entry = _dir.filePath("launch.desktop");
        QCOMPARE(addAutostartEntry(program, resourcePath("orvane.desktop"), entry, replaceable), 0);
        const auto [status, output] = run("desktop-file-validate", {entry});
        QVERIFY2(status == 0 && output.isEmpty(), qPrintable(output));
        QCOMPARE(execLines(entry).size(), 1);

        const QString argv = _dir.filePath("argv");
        QFile::remove(argv);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("ORVANE_ARGV", argv);
        const auto [launched, message] = run("gio", {"launch", entry}, environment);
        QVERIFY2(launched == 0, qPrintable(message));
        QTRY_VERIFY(QFileInfo(argv).size() > 0);
        QFile result(argv);
        QVERIFY(result.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(result.readAll()),
                 program + QChar(0) + "--minimized" + QChar(0));
    }

    // At start: an entry whose program is gone, or is no executable file, is pointed at this
    // copy with nothing else of it changed (disabled stays disabled, the user's keys and the
    // arguments stay); one whose program is still there, this copy or another, is left alone.
    void healAtStart_data() {
        QTest::addColumn<QString>("registered");
        QTest::addColumn<bool>("rewritten");
        const QString other = _dir.filePath("other copy/orvane");
        QVERIFY(QDir().mkpath(QFileInfo(other).path()));
        // QFile::copy carries the permissions over, so the copy counts as an executable program.
        // It does not overwrite, which is fine because the data function runs once for all rows.
        QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), other));
        QTest::newRow("gone") << "/old place/orvane" << true;
        // A folder usually has execute permission as well, so that bit alone must not make it pass
        // for a program.
        QTest::newRow("a folder now") << _dir.path() << true;
        QTest::newRow("another copy, present") << other << false;
        // A bare name is no path to a file here; it has to be looked up on PATH to be found
        // present.
        QTest::newRow("a program on PATH") << "sh" << false;
        QTest::newRow("this copy") << QCoreApplication::applicationFilePath() << false;
        QTest::newRow("names none") << "" << false;
    }
    void healAtStart() {
        QFETCH(QString, registered);
        QFETCH(bool, rewritten);
        // Disabled as GNOME's settings and the freedesktop autostart rules disable an
        // entry, with a key of the user's.
        const QByteArray tail = " --minimized\nHidden=true\nX-GNOME-Autostart-enabled=false\n"
                                "X-Kept=1\n";
        // The row with an empty name gets an entry without any Exec line, which must come back
        // byte for byte.
        const QByteArray before = registered.isEmpty()
                                      ? QByteArray("[Desktop Entry]\nType=Application\n")
                                      : "[Desktop Entry]\nType=Application\nName=Orvane\nExec=" +
                                            desktopExecArgument(registered).toUtf8() + tail;
        // Differs from the text before only in the program. For "/old place/orvane" the Exec line
        // names this test instead, while " --minimized" and the three keys after it stay.
        const QByteArray after =
            "[Desktop Entry]\nType=Application\nName=Orvane\nExec=" +
            desktopExecArgument(QCoreApplication::applicationFilePath()).toUtf8() + tail;
        QVERIFY(QDir().mkpath(QFileInfo(entryPath()).path()));
        QFile entry(entryPath());
        QVERIFY(entry.open(QIODevice::WriteOnly | QIODevice::Truncate));
        entry.write(before);
        entry.close();
        LineCapture capture;
        healAutorun();
        QVERIFY(entry.open(QIODevice::ReadOnly));
        QCOMPARE(entry.readAll(), rewritten ? after : before);
        // The line gives both paths as plain text, not in the quoted form of the Exec line; an
        // entry left alone prints nothing.
        QCOMPARE(capture.lines(), rewritten
                                      ? QStringList{"Autorun updated: " + registered + " -> " +
                                                    QCoreApplication::applicationFilePath()}
                                      : QStringList());
    }

    // An executable below the suite's folder with these modes, as the table below names it;
    // "/link/" in its path makes it a link to a copy beside it, "/foreign/" gives it to nobody.
    // The reason is filled in with its paths. Only root can give a file to another user.
    void plantExecutable(QString& exe, int exeMode, int folderMode, QString& reason) {
        exe = _dir.filePath(exe);
        const QString folder = QFileInfo(exe).path();
        QDir(folder).removeRecursively(); // planted by an earlier test
        QVERIFY(QDir().mkpath(folder));
        const bool link = exe.contains("/link/");
        const QString program = link ? folder + "/copy" : exe;
        QFile script(program);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\n");
        script.close();
        QCOMPARE(::chmod(QFile::encodeName(program).constData(), mode_t(exeMode)), 0);
        if (link)
            QVERIFY(QFile::link(program, exe));
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), mode_t(folderMode)), 0);
        if (exe.contains("/foreign/"))
            QCOMPARE(::chown(QFile::encodeName(exe).constData(), 65534, 65534), 0);
        reason.replace("@/..", folder).replace(u'@', exe);
    }

    // Only an executable that nobody but root and the user can change or replace, in folders
    // nobody else can swap, is started at every log-on: the start points an entry at no other,
    // and "Enable autorun" registers no other; one line says why.
    void replaceableExecutables_data() {
        QTest::addColumn<QString>("exe"); // below the suite's folder
        QTest::addColumn<int>("exeMode");
        QTest::addColumn<int>("folderMode");
        QTest::addColumn<QString>("reason"); // empty: taken; @ = the executable's path
        QTest::newRow("closed to others") << "closed/orvane" << 0755 << 0700 << "";
        QTest::newRow("others may write to it")
            << "open/orvane" << 0777 << 0755 << "others may change @ (mode 777)";
        QTest::newRow("its group may write to it")
            << "group/orvane" << 0775 << 0755 << "others may change @ (mode 775)";
        QTest::newRow("in a folder others may write to")
            << "shared/orvane" << 0755 << 0777 << "others may change @/.. (mode 777)";
        QTest::newRow("in a sticky shared folder") << "sticky/orvane" << 0755 << 01777 << "";
        QTest::newRow("another user's")
            << "foreign/orvane" << 0755 << 0755 << "nobody (uid 65534) owns @";
        QTest::newRow("a link to a closed copy")
            << "link/orvane" << 0755 << 0755 << "@ is a symbolic link";
    }
    void healOnlyToAnExecutableNobodyElseCanReplace_data() { replaceableExecutables_data(); }
    void healOnlyToAnExecutableNobodyElseCanReplace() {
        QFETCH(QString, exe);
        QFETCH(int, exeMode);
        QFETCH(int, folderMode);
        QFETCH(QString, reason);
        if (exe.startsWith("foreign") && ::geteuid() != 0)
            QSKIP("only root can give a file to another user");
        plantExecutable(exe, exeMode, folderMode, reason);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(QDir().mkpath(QFileInfo(entryPath()).path()));
        QFile entry(entryPath());
        QVERIFY(entry.open(QIODevice::WriteOnly | QIODevice::Truncate));
        entry.write("[Desktop Entry]\nType=Application\nExec=/gone/orvane --minimized\n");
        entry.close();

        LineCapture capture;
        healLogonEntry(exe, logonEntryHost());
        const QString registered = reason.isEmpty() ? exe : QStringLiteral("/gone/orvane");
        QCOMPARE(execLines(entryPath()),
                 QStringList{"Exec=" + desktopExecArgument(registered) + " --minimized"});
        QCOMPARE(capture.lines(),
                 QStringList{reason.isEmpty()
                                 ? "Autorun updated: /gone/orvane -> " + exe
                                 : "Autorun left as it is: it starts /gone/orvane, and " + exe +
                                       " is not registered in its place because " + reason});
    }
    void enableOnlyAnExecutableNobodyElseCanReplace_data() { replaceableExecutables_data(); }
    void enableOnlyAnExecutableNobodyElseCanReplace() {
        QFETCH(QString, exe);
        QFETCH(int, exeMode);
        QFETCH(int, folderMode);
        QFETCH(QString, reason);
        if (exe.startsWith("foreign") && ::geteuid() != 0)
            QSKIP("only root can give a file to another user");
        plantExecutable(exe, exeMode, folderMode, reason);
        if (QTest::currentTestFailed())
            return;
        const QString entry = _dir.filePath("enabled.desktop");
        QFile::remove(entry);

        LineCapture capture;
        const int status = addAutostartEntry(exe, resourcePath("orvane.desktop"), entry,
                                             logonEntryHost().replaceableBecause);
        if (reason.isEmpty()) {
            QCOMPARE(status, 0);
            QCOMPARE(execLines(entry),
                     QStringList{"Exec=" + desktopExecArgument(exe) + " --minimized"});
            QCOMPARE(capture.lines(), QStringList());
        } else {
            QCOMPARE(status, AUTORUN_EXECUTABLE_REPLACEABLE);
            QVERIFY(!QFile::exists(entry));
            QCOMPARE(capture.lines(), QStringList{"Refusing to register the autostart entry for " +
                                                  exe + ": " + reason});
        }
    }

    // A FIFO would block whoever reads it: the start reads no such entry.
    void entryNotARegularFile() {
        // mkfifo fails on a name that is taken, and healAtStart() leaves its last entry here. It
        // also leaves the folder, which mkfifo does not create.
        QFile::remove(entryPath());
        QCOMPARE(::mkfifo(QFile::encodeName(entryPath()).constData(), 0600), 0);
        LineCapture capture;
        healAutorun();
        // Still there and still no regular file: the FIFO was neither removed nor replaced by an
        // entry.
        QVERIFY(QFileInfo(entryPath()).exists() && !QFileInfo(entryPath()).isFile());
        QCOMPARE(capture.lines(), QStringList());
        QVERIFY(QFile::remove(entryPath()));
    }

    // A link at the entry or its folder, or a folder of another user's, is never written
    // through, by "add" nor by the start's repair: one line names it, and what the link points
    // to stays as it was.
    void entryPathNotOwn_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("entry is a link") << "entry link";
        QTest::newRow("folder is a link") << "folder link";
        QTest::newRow("folder of another user") << "foreign folder";
    }
    void entryPathNotOwn() {
        QFETCH(QString, kind);
        const QString folder = QFileInfo(entryPath()).path();
        // Making a link fails where the name is taken, so whatever earlier tests left at the
        // folder's path goes first.
        QDir(folder).removeRecursively();
        QFile::remove(folder);
        const QString target = _dir.filePath("precious");
        QFile precious(target);
        QVERIFY(precious.open(QIODevice::WriteOnly));
        // An entry whose program is gone, which the start would repair.
        const QByteArray kept = "[Desktop Entry]\nType=Application\nExec=/gone/orvane\n";
        precious.write(kept);
        precious.close();
        QString named = folder;
        if (kind == "entry link") {
            QVERIFY(QDir().mkpath(folder));
            QVERIFY(QFile::link(target, entryPath()));
            named = entryPath();
        } else if (kind == "folder link") {
            QVERIFY(QFile::link(_dir.path(), folder));
        } else {
            // Skips before anything is created, as the guard that cleans up does not exist yet.
            if (::geteuid() != 0)
                QSKIP("only root can give a folder to another user");
            QVERIFY(QDir().mkpath(folder));
            // The test runs as uid 0 here, so 65534 is another user; the expected message repeats
            // the number.
            QCOMPARE(::chown(QFile::encodeName(folder).constData(), 65534, 65534), 0);
        }
        // The Qt Test macros return from the function on failure, so only a guard restores the
        // shared path in that case too.
        const auto restore = qScopeGuard([&] {
            QFile::remove(entryPath());
            // The order matters: removing the name takes away a link but fails on a real folder.
            // Deleting recursively first would go through the link and empty the temporary
            // directory.
            if (!QFile::remove(folder)) // a link
                QDir(folder).removeRecursively();
        });
        LineCapture capture;
        QCOMPARE(autorunTask("add"), 1);
        const QString why = kind == "foreign folder"
                                ? "belongs to another user (uid 65534)"
                                : "is a symbolic link, which is never followed";
        QCOMPARE(capture.lines(),
                 QStringList{"Not writing the autostart entry: " + named + ' ' + why});
        // Only here does healAutorun() find an entry to repair: the linked folder holds no
        // orvane.desktop, and the foreign one is empty.
        if (kind == "entry link") {
            LineCapture heal;
            healAutorun();
            QCOMPARE(heal.lines(), capture.lines());
        }
        QVERIFY(precious.open(QIODevice::ReadOnly));
        QCOMPARE(precious.readAll(), kept);
        // Where "add" would have landed had it followed the folder link.
        QVERIFY(!QFile::exists(_dir.filePath("orvane.desktop")));
        if (kind == "foreign folder")
            QVERIFY(!QFile::exists(entryPath()));
    }

    void noEntryNoHeal() {
        // The repair changes an existing entry but must not create one, or a user who never
        // enabled autorun would get it at the next start.
        QFile::remove(entryPath());
        LineCapture capture;
        healAutorun();
        QVERIFY(!QFile::exists(entryPath()));
        QCOMPARE(capture.lines(), QStringList());
    }

    void notExecutable_data() {
        QTest::addColumn<QString>("path");
        QFile plain(_dir.filePath("plain"));
        plain.open(QIODevice::WriteOnly);
        QTest::newRow("not executable") << plain.fileName();
        QTest::newRow("directory") << _dir.path();
        QTest::newRow("missing") << _dir.filePath("missing");
        QTest::newRow("empty") << QString();
    }
    void notExecutable() {
        QFETCH(QString, path);
        const QString entry = _dir.filePath("refused.desktop");
        QCOMPARE(addAutostartEntry(path, resourcePath("orvane.desktop"), entry, replaceable),
                 AUTORUN_NOT_EXECUTABLE);
        QVERIFY(!QFile::exists(entry));
    }

    void unreadableTemplate() {
        const QString missing = _dir.filePath("no/orvane.desktop");
        const QString entry = _dir.filePath("none.desktop");
        LineCapture capture;
        QCOMPARE(
            addAutostartEntry(QCoreApplication::applicationFilePath(), missing, entry, replaceable),
            AUTORUN_TEMPLATE_UNUSABLE);
        QVERIFY(!QFile::exists(entry));
        QCOMPARE(capture.lines().size(), 1);
        QCOMPARE(capture.lines()[0],
                 "Could not read autorun template " + missing + ": No such file or directory");
    }

    // Writing the entry is the registration: its failure is a failed "add", shown as one.
    void unwritableEntry() {
        QFile blocker(_dir.filePath("autostart"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        const QString entry = _dir.filePath("autostart/orvane.desktop");
        LineCapture capture;
        QCOMPARE(addAutostartEntry(QCoreApplication::applicationFilePath(),
                                   resourcePath("orvane.desktop"), entry, replaceable),
                 1);
        QCOMPARE(capture.lines().size(), 1);
        QVERIFY2(capture.lines()[0].startsWith("Could not write autostart entry " + entry + ": "),
                 qPrintable(capture.lines()[0]));
    }
};

// Needs no display, but still creates the application object that applicationFilePath() relies on.
QTEST_GUILESS_MAIN(tst_AutorunXdg)
#include "tst_autorun_xdg.moc"
