// SPDX-License-Identifier: GPL-3.0-or-later
// The real program, started as a user would, on a private X display.
#include "AppLock.h"
#include "another_user.h"
#include "program_window.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <memory>
#include <optional>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QList<QByteArray> windows(const QStringList& criteria) {
    const QByteArray found = tool("xdotool", QStringList{"search", "--onlyvisible"} + criteria).out;
    return found.isEmpty() ? QList<QByteArray>{} : found.split('\n');
}

// The program's visible top-level windows: its tray icon lives inside the tray host's window.
QList<QByteArray> visibleWindows(qint64 pid) {
    const QByteArray tree = tool("xwininfo", {"-root", "-children"}).out;
    QList<QByteArray> found = windows({"--pid", QString::number(pid)});
    found.removeIf([&tree](const QByteArray& window) {
        const QByteArray hex = "0x" + QByteArray::number(window.toULongLong(), 16) + ' ';
        return !tree.contains(hex);
    });
    return found;
}

class Program {
public:
    // wrapper: a command that runs the program, given as its last argument (none: started
    // directly).
    Program(const QStringList& arguments, const std::optional<QString>& firmware,
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment(),
            const QStringList& wrapper = {}) {
        environment.remove("ORVANE_FIRMWARE");
        if (firmware)
            environment.insert("ORVANE_FIRMWARE", *firmware);
        _process.setProcessEnvironment(environment);
        _process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const QString binary = qEnvironmentVariable("ORVANE_BINARY");
        if (wrapper.isEmpty())
            _process.start(binary, arguments);
        else
            _process.start(wrapper.first(), wrapper.mid(1) + QStringList{binary} + arguments);
    }
    ~Program() { stop(); }
    void stop() {
        if (_process.state() != QProcess::NotRunning) {
            _process.terminate();
            if (!_process.waitForFinished(15000)) {
                _process.kill();
                _process.waitForFinished();
            }
        }
    }
    qint64 pid() {
        _process.waitForStarted();
        return _process.processId();
    }
    bool running() const { return _process.state() == QProcess::Running; }
    // Exit status, once it has ended by itself.
    std::optional<int> finished() {
        if (!_process.waitForFinished(15000) || _process.exitStatus() != QProcess::NormalExit)
            return std::nullopt;
        return _process.exitCode();
    }
    QList<QByteArray> lines() {
        _out += _process.readAllStandardOutput();
        QList<QByteArray> lines = _out.split('\n');
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines;
    }
    // Waits until the program has printed its first line.
    QByteArray firstLine() {
        while (lines().isEmpty() && _process.waitForReadyRead(15000)) {
        }
        return lines().value(0);
    }

private:
    QProcess _process;
    QByteArray _out;
};

// The lock helper run as another user (nobody), from a copy in a folder that user may enter,
// holding the lock at a path until it ends.
class ForeignLockHolder {
public:
    ForeignLockHolder(const SharedTemporaryDir& shared, const QString& path) {
        _process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        _process.start(AS_ANOTHER_USER.first(), AS_ANOTHER_USER.mid(1) << shared.copyProgram(
                                                    QStringLiteral(ORVANE_LOCK_HELPER)));
        _process.write(path.toUtf8() + '\n');
    }
    ~ForeignLockHolder() {
        _process.closeWriteChannel();
        _process.waitForFinished();
    }
    QByteArray answer() {
        while (!_process.canReadLine() && _process.waitForReadyRead(10000)) {
        }
        return _process.readLine().trimmed();
    }

private:
    QProcess _process;
};

// Runs a command as another user (nobody); true when it worked.
bool asNobody(const QStringList& command) {
    return QProcess::execute(AS_ANOTHER_USER.first(), AS_ANOTHER_USER.mid(1) + command) == 0;
}

QByteArray content(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

// Every name under folder, links not followed, with what each link points to.
QStringList tree(const QString& folder) {
    QStringList names;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QString name = it.filePath().mid(folder.size());
        names << (it.fileInfo().isSymLink() ? name + " -> " + it.fileInfo().symLinkTarget() : name);
    }
    names.sort();
    return names;
}

} // namespace

class TestStartup : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY2(QFile::exists(qEnvironmentVariable("ORVANE_BINARY")), "ORVANE_BINARY not built");
        QCOMPARE(tool("xset", {"r", "off"}).status, 0); // a lost key release must not repeat
    }

    void noFirmware_data() {
        QTest::addColumn<std::optional<QString>>("firmware");
        QTest::addColumn<QString>("platformText"); // a part of what it prints
        QTest::newRow("no firmware") << std::optional<QString>() << "";
        QTest::newRow("unreadable profile")
            << std::optional<QString>("sim:/nonexistent/profile.json")
            << "/nonexistent/profile.json";
    }
    void noFirmware() {
        QFETCH(std::optional<QString>, firmware);
        QFETCH(QString, platformText);
        Program program({}, firmware);
        const QByteArray box = waitForWindow(program.pid(), "Oh-oh", true);
        QVERIFY(!box.isEmpty());
        // No main window before or beside the box.
        QCOMPARE(visibleWindows(program.pid()), QList{box});
        QVERIFY(answerBox(box));
        QCOMPARE(program.finished(), 1);
        const QList<QByteArray> lines = program.lines();
        QVERIFY2(lines.size() >= 2, lines.join('|').constData());
        QCOMPARE(lines[0], "Starting");
        QVERIFY(!lines[1].isEmpty());
        QVERIFY2(lines.join('\n').contains(platformText.toUtf8()), lines.join('|').constData());
    }

    // The window is shown unless "--minimized" is one whole argument; toolkit options are not
    // obeyed. A second start from the same path is refused while the first goes on.
    void commandLineAndSecondInstance_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("minimized");
        QTest::newRow("no arguments") << QStringList{} << false;
        QTest::newRow("--minimized") << QStringList{"--minimized"} << true;
        QTest::newRow("--minimized among others")
            << QStringList{"--foo", "--minimized", "bar"} << true;
        QTest::newRow("--Minimized") << QStringList{"--Minimized"} << false;
        QTest::newRow("--minimized=1") << QStringList{"--minimized=1"} << false;
        QTest::newRow("-platform offscreen") << QStringList{"-platform", "offscreen"} << false;
    }
    void commandLineAndSecondInstance() {
        QFETCH(QStringList, arguments);
        QFETCH(bool, minimized);
        Program first(arguments, QStringLiteral("sim"));
        QCOMPARE(first.firstLine(), "Starting");
        // Started in the tray, the window is made only when it is first shown: the policy's first
        // line says the program holds the lock.
        QByteArray window;
        if (minimized)
            QTRY_VERIFY_WITH_TIMEOUT(first.lines().contains("Set mode Balanced: ok"), 15000);
        else
            window = waitForWindow(first.pid(), "Orvane", true);
        QVERIFY(minimized || !window.isEmpty());

        Program second({}, QStringLiteral("sim"));
        const QByteArray box = waitForWindow(second.pid(), "Oh-oh", true);
        QVERIFY(!box.isEmpty());
        QVERIFY(answerBox(box));
        QCOMPARE(second.finished(), 1);
        QCOMPARE(second.lines(), QList<QByteArray>{"Starting"});

        QVERIFY(first.running());
        // Waited for: a tray icon is a top-level window until the tray host has taken it.
        const QList<QByteArray> expected = minimized ? QList<QByteArray>{} : QList{window};
        QTRY_COMPARE_WITH_TIMEOUT(visibleWindows(first.pid()), expected, 10000);
        if (minimized)
            QCOMPARE(tool("xdotool", {"search", "--all", "--pid", QString::number(first.pid()),
                                      "--name", "^Orvane$"})
                         .out,
                     QByteArray());
        first.stop();
    }

    // A development build's faster fail-safe clock: a rate it takes is told, anything else is
    // told and leaves the system's clock.
    void failsafeClockRate_data() {
        QTest::addColumn<QString>("rate");
        QTest::addColumn<QByteArray>("told");
        const QByteArray kept =
            " is not a whole number from 1 to 1000: the fail-safe keeps the system's clock";
        QTest::newRow("taken") << "120"
                               << QByteArray("The fail-safe's clock runs 120 times as fast "
                                             "(ORVANE_FAILSAFE_CLOCK_RATE)");
        QTest::newRow("zero") << "0"
                              << "ORVANE_FAILSAFE_CLOCK_RATE=0" + kept;
        QTest::newRow("no number") << "fast"
                                   << "ORVANE_FAILSAFE_CLOCK_RATE=fast" + kept;
    }
    void failsafeClockRate() {
        QFETCH(QString, rate);
        QFETCH(QByteArray, told);
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert("ORVANE_FAILSAFE_CLOCK_RATE", rate);
        Program program({}, QStringLiteral("sim"), environment);
        QVERIFY(!waitForWindow(program.pid(), "Orvane", true).isEmpty());
        // Told at the first reading, before the window shows.
        QTRY_VERIFY2_WITH_TIMEOUT(program.lines().contains(told),
                                  program.lines().join('|').constData(), 10000);
    }

    // Only a death is told by the next start: an end through the program's own box is not, and
    // a second instance's refusal leaves the running one's marker alone.
    void restartToldOnlyAfterADeath() {
        const QByteArray told = "Started again: the last run ended without its exit path";
        const QByteArray applied = "Set mode Balanced: ok"; // printed after the start's lines
        QTemporaryDir state;
        QVERIFY(state.isValid());
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_STATE_HOME", state.path());

        Program noFirmware({}, std::nullopt, environment);
        const QByteArray box = waitForWindow(noFirmware.pid(), "Oh-oh", true);
        QVERIFY(!box.isEmpty());
        QVERIFY(answerBox(box));
        QCOMPARE(noFirmware.finished(), 1);

        Program first({}, QStringLiteral("sim"), environment);
        QVERIFY(!waitForWindow(first.pid(), "Orvane", true).isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(first.lines().contains(applied), 15000);
        QVERIFY(!first.lines().contains(told));
        Program second({}, QStringLiteral("sim"), environment);
        const QByteArray refusal = waitForWindow(second.pid(), "Oh-oh", true);
        QVERIFY(!refusal.isEmpty());
        QVERIFY(answerBox(refusal));
        QCOMPARE(second.finished(), 1);
        QCOMPARE(::kill(static_cast<pid_t>(first.pid()), SIGKILL), 0);
        QVERIFY(!first.finished()); // not a normal exit

        Program again({}, QStringLiteral("sim"), environment);
        QVERIFY(!waitForWindow(again.pid(), "Orvane", true).isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(again.lines().contains(applied), 15000);
        QCOMPARE(again.lines().count(told), 1);
        QCOMPARE(again.lines().indexOf(told), 1); // right after "Starting"

        // A copy at another path is an instance of its own, with a marker of its own: its start
        // and its end leave the running one's alone.
        const QString copy = state.filePath("copy/orvane");
        QVERIFY(QDir().mkpath(QFileInfo(copy).path()));
        QVERIFY(QFile::link(qEnvironmentVariable("ORVANE_BINARY"), copy));
        Program other({}, QStringLiteral("sim"), environment, {"sh", "-c", "exec \"$0\"", copy});
        QVERIFY(!waitForWindow(other.pid(), "Orvane", true).isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(other.lines().contains(applied), 15000);
        QVERIFY(!other.lines().contains(told));
        other.stop();
        QCOMPARE(::kill(static_cast<pid_t>(again.pid()), SIGKILL), 0);
        QVERIFY(!again.finished());
        Program last({}, QStringLiteral("sim"), environment);
        QVERIFY(!waitForWindow(last.pid(), "Orvane", true).isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(last.lines().contains(applied), 15000);
        QCOMPARE(last.lines().count(told), 1);
    }

    // The window comes first; what its first frame does not need follows and is all there: the
    // tray icon docks in the tray host, and the window has the program's icon, read without
    // loading any image plugin for it.
    void windowFirstThenTheRest() {
        Program program({}, QStringLiteral("sim"));
        const QByteArray window = waitForWindow(program.pid(), "Orvane", true);
        QVERIFY(!window.isEmpty());
        // The icon's window is the program's but no longer a top-level one once docked.
        QTRY_VERIFY_WITH_TIMEOUT(windows({"--pid", QString::number(program.pid())}).size() >
                                     visibleWindows(program.pid()).size(),
                                 10000);
        // _NET_WM_ICON starts with the first image's width and height (the EWMH).
        QVERIFY(tool("xprop", {"-id", window, "-len", "16", "-notype", "32c", "_NET_WM_ICON"})
                    .out.contains("_NET_WM_ICON = 256, 256"));
        QFile maps(QStringLiteral("/proc/%1/maps").arg(program.pid()));
        QVERIFY(maps.open(QIODevice::ReadOnly));
        QVERIFY2(!maps.readAll().contains("/imageformats/"), "an image plugin was loaded");
    }

    // --help and --version answer on stdout with status 0 before anything starts: no log
    // folder is made, an instance that holds the lock refuses nothing, and with no firmware
    // there is no box (a start would show one and wait for it).
    void answersWithoutStarting_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("start"); // what the answer starts with
        QTest::addColumn<bool>("whole");       // and whether that is all of it
        QTest::newRow("--help") << QStringList{"--help"} << QByteArray("Usage: orvane [options]\n")
                                << false;
        QTest::newRow("-h among others") << QStringList{"--minimized", "foo", "-h"}
                                         << QByteArray("Usage: orvane [options]\n") << false;
        QTest::newRow("--version")
            << QStringList{"--version"} << QByteArray("orvane " ORVANE_VERSION "\n") << true;
    }
    void answersWithoutStarting() {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, start);
        QFETCH(bool, whole);
        Program first({}, QStringLiteral("sim"));
        QVERIFY(!waitForWindow(first.pid(), "Orvane", true).isEmpty());

        QTemporaryDir state;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_STATE_HOME", state.path());
        Program answer(arguments, std::nullopt, environment);
        QCOMPARE(answer.finished(), 0);
        const QByteArray text = answer.lines().join('\n') + '\n';
        QVERIFY2(whole ? text == start : text.startsWith(start), text.constData());
        QVERIFY(QDir(state.path()).isEmpty());
        QVERIFY(first.running());
        first.stop();
    }

    // Without a runtime directory, another user's folder where the toolkit would put one in the
    // shared temporary directory (runtime-USER, here in a private folder made like the shared
    // one), with a lock held in it, refuses nothing: the lock lies in the state folder of this
    // user's own home, where a second instance is still refused.
    void foreignRuntimeFolderInSharedTemp() {
        if (::geteuid() != 0)
            QSKIP("only root can act as another user");
        SharedTemporaryDir shared;
        if (!shared.isValid())
            QSKIP(shared.error().constData());
        QCOMPARE(::chmod(QFile::encodeName(shared.path()).constData(), 01777), 0);
        const passwd* user = ::getpwuid(::geteuid());
        QVERIFY(user);
        const QString runtime = shared.filePath(QStringLiteral("runtime-") + user->pw_name);
        QVERIFY(asNobody({"mkdir", "-m", "700", runtime}));
        const QString binary = qEnvironmentVariable("ORVANE_BINARY");
        ForeignLockHolder foreign(shared, runtime + u'/' + lockFileName(binary));
        QCOMPARE(foreign.answer(), "locked");
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("TMPDIR", shared.path());
        environment.remove("XDG_RUNTIME_DIR");

        Program first({}, QStringLiteral("sim"), environment);
        QVERIFY(!waitForWindow(first.pid(), "Orvane", true).isEmpty());
        QVERIFY(QFileInfo::exists(qEnvironmentVariable("XDG_STATE_HOME") + "/orvane/" +
                                  lockFileName(binary)));
        Program second({}, QStringLiteral("sim"), environment);
        const QByteArray box = waitForWindow(second.pid(), "Oh-oh", true);
        QVERIFY(!box.isEmpty());
        QVERIFY(answerBox(box));
        QCOMPARE(second.finished(), 1);
        QCOMPARE(second.lines(), QList<QByteArray>{"Starting"});
        QVERIFY(first.running());
        first.stop();
    }

    // Root started with another user's HOME and folders (sudo -E, a root shell that kept them)
    // writes in its own home from the password database, never through the links that user
    // planted there; nor through a HOME that only reads as root's own once its ".." are taken
    // from the text, while the kernel follows the link before them. Root's home is a private
    // tmpfs in a mount namespace of the program's own, so the machine's stays as it was; the
    // test looks into it through /proc.
    void rootIgnoresAUsersHome_data() {
        QTest::addColumn<bool>("backUpThroughALink");
        QTest::newRow("the user's home") << false;
        QTest::newRow("back up out of the user's link to root's home") << true;
    }
    void rootIgnoresAUsersHome() {
        QFETCH(bool, backUpThroughALink);
        if (::geteuid() != 0)
            QSKIP("only root can act as another user");
        if (QProcess::execute("unshare", {"--mount", "true"}) != 0)
            QSKIP("no mount namespace can be made here");
        SharedTemporaryDir dir;
        if (!dir.isValid())
            QSKIP(dir.error().constData());
        const QString precious = dir.filePath("precious");
        QFile file(precious);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("keep me");
        file.close();
        const QString alice = dir.filePath("alice");
        const QString elsewhere = dir.filePath("elsewhere");
        for (const QString& folder : {alice, elsewhere}) {
            QVERIFY(QDir().mkdir(folder));
            QCOMPARE(::chown(QFile::encodeName(folder).constData(), 65534, 65534), 0);
        }
        QVERIFY(asNobody({"mkdir", "-p", alice + "/.config/orvane.app"}));
        QVERIFY(asNobody({"ln", "-s", precious, alice + "/.config/orvane.app/DOVO.conf"}));
        QVERIFY(asNobody({"ln", "-s", elsewhere, alice + "/.local"}));
        QString home = alice;
        if (backUpThroughALink) {
            // As many ".." as the link's path has folders: the text leads to /root, the kernel
            // from the link's target up to elsewhere, and on to elsewhere/root.
            const QString link = alice + "/L";
            const qsizetype depth = link.split(u'/', Qt::SkipEmptyParts).size();
            const QString deep = elsewhere + QString("/d").repeated(depth);
            QVERIFY(asNobody({"mkdir", "-p", deep}));
            QVERIFY(asNobody({"ln", "-s", deep, link}));
            home = link + QString("/..").repeated(depth) + "/root";
            QCOMPARE(QDir::cleanPath(home), QStringLiteral("/root"));
        }
        const QStringList planted = tree(alice);
        const QStringList plantedElsewhere = tree(elsewhere);

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("HOME", home);
        environment.insert("XDG_CONFIG_HOME", home + "/.config");
        environment.insert("XDG_STATE_HOME", home + "/.local/state");
        Program program({}, QStringLiteral("sim"), environment,
                        {"unshare", "--mount", "sh", "-c",
                         "mount -t tmpfs -o mode=700 tmpfs /root && exec \"$@\"", "sh"});
        const QString ownHome = QStringLiteral("/proc/%1/root/root").arg(program.pid());
        QVERIFY(!waitForWindow(program.pid(), "Orvane", true).isEmpty());
        QTRY_VERIFY2_WITH_TIMEOUT(
            program.lines().contains("Settings location: /root/.config/orvane.app/DOVO.conf"),
            program.lines().join('|').constData(), 10000);
        QVERIFY(program.lines().contains(
            "Not taking HOME from the environment: " + QFile::encodeName(home) +
            " is not a folder of this user's alone"));
        // The first tick's save.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(ownHome + "/.config/orvane.app/DOVO.conf").isFile(),
                                 10000);
        QVERIFY(QFileInfo(ownHome + "/.local/state/orvane/orvane.log").isFile());
        program.stop();

        QCOMPARE(content(precious), "keep me");
        QCOMPARE(tree(alice), planted);
        QCOMPARE(tree(elsewhere), plantedElsewhere);
    }

    // A symbolic link at the lock path: the program says so, naming the path, and ends with
    // status 1 without touching what the link points to.
    void symlinkAtLockPath() {
        QTemporaryDir dir;
        const QString target = dir.filePath("precious");
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("keep me");
        file.close();
        const QString lock = lockFilePath(qEnvironmentVariable("ORVANE_BINARY"));
        QFile::remove(lock); // left behind by the instances before
        QVERIFY(QFile::link(target, lock));

        Program program({}, QStringLiteral("sim"));
        const QByteArray box = waitForWindow(program.pid(), "Oh-oh", true);
        QVERIFY(!box.isEmpty());
        QCOMPARE(visibleWindows(program.pid()), QList{box});
        QVERIFY(answerBox(box));
        QCOMPARE(program.finished(), 1);
        const QList<QByteArray> lines = program.lines();
        QVERIFY2(lines.size() == 2 && lines[0] == "Starting" &&
                     lines[1].contains(QFile::encodeName(lock)) &&
                     lines[1].contains("symbolic link"),
                 lines.join('|').constData());
        QVERIFY(QFile::remove(lock));
        QFile kept(target);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), "keep me");
    }

    // A log-on entry left by a copy elsewhere follows this one as the program starts: one
    // line, no box, and the entry now starts this binary.
    void autostartEntryOfAnotherCopy() {
        const QString entryPath =
            qEnvironmentVariable("XDG_CONFIG_HOME") + "/autostart/orvane.desktop";
        QVERIFY(QDir().mkpath(QFileInfo(entryPath).path()));
        QFile entry(entryPath);
        QVERIFY(entry.open(QIODevice::WriteOnly));
        entry.write("[Desktop Entry]\nType=Application\nExec=/old/orvane --minimized\n");
        entry.close();
        const QString binary = qEnvironmentVariable("ORVANE_BINARY");
        const QByteArray updated = "Autorun updated: /old/orvane -> " + QFile::encodeName(binary);

        Program program({"--minimized"}, QStringLiteral("sim"));
        QTRY_VERIFY_WITH_TIMEOUT(program.lines().contains(updated), 15000);
        QVERIFY(entry.open(QIODevice::ReadOnly));
        QVERIFY(entry.readAll().contains("\nExec=" + QFile::encodeName(binary) + " --minimized\n"));
        QCOMPARE(visibleWindows(program.pid()), QList<QByteArray>{});
        QVERIFY(program.running());
        program.stop();
        QVERIFY(QFile::remove(entryPath));
    }
};

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
