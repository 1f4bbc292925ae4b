// SPDX-License-Identifier: GPL-3.0-or-later
// The real program's G key in a Wayland session, as the environment announces one
// (XDG_SESSION_TYPE=wayland) on the test's X desktop, which then stands for Xwayland: the key
// comes from a stand-in for the desktop's shortcut portal on the test's session bus
// (support/shortcut_portal.py), the X11 key grab only where the portal cannot give it, and the
// user is told once, with a notice on the desktop's notification daemon, when the key is
// unavailable or limited.
#include "notice_daemon.h"
#include "portal_standin.h"
#include "program_output.h"
#include "program_window.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <xcb/xcb.h>

namespace {

// The physical F17 key of the test's X server (keymap of Xvfb: XF86Launch8), and the key after
// it, which the keymap can be made to give F17 too.
constexpr xcb_keycode_t FK17 = 195;
constexpr xcb_keycode_t SPARE = 196;
const QString SPARE_DEFAULT = QStringLiteral("keycode 196 = XF86Launch9 NoSymbol XF86Launch9");

void run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(15000))
        process.kill();
}

// Another program that holds a key (F17) on the X server, as a key grab of its own.
class KeyHolder {
public:
    KeyHolder() : _c(xcb_connect(nullptr, nullptr)) {}
    ~KeyHolder() { xcb_disconnect(_c); }
    KeyHolder(const KeyHolder&) = delete;
    KeyHolder& operator=(const KeyHolder&) = delete;
    bool hold(xcb_keycode_t keycode = FK17) {
        if (xcb_connection_has_error(_c))
            return false;
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(_c)).data->root;
        xcb_generic_error_t* error =
            xcb_request_check(_c, xcb_grab_key_checked(_c, 1, root, 0, keycode, XCB_GRAB_MODE_ASYNC,
                                                       XCB_GRAB_MODE_ASYNC));
        std::free(error);
        return error == nullptr;
    }

private:
    xcb_connection_t* _c;
};

QStringList firmwareModes(const QString& log) {
    QFile file(log);
    QStringList modes;
    if (!file.open(QIODevice::ReadOnly))
        return modes;
    for (const QString& line : QString::fromUtf8(file.readAll()).split('\n'))
        if (line.startsWith("Thermal_Control 0x0000") && line.contains("01 -> "))
            modes << line.mid(16, 10);
    return modes;
}

constexpr auto BALANCED = "0x0000A001";
constexpr auto G_MODE = "0x0000AB01";

} // namespace

class TestGKeyPortal : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QProcess orvane;
    ProgramOutput output{orvane};

    QString log() const { return dir.filePath("firmware.log"); }

    void start(bool wayland) {
        auto env = QProcessEnvironment::systemEnvironment();
        if (wayland)
            env.insert("XDG_SESSION_TYPE", "wayland");
        else
            env.remove("XDG_SESSION_TYPE");
        env.insert("ORVANE_FIRMWARE", "sim");
        env.insert("ORVANE_FIRMWARE_LOG", log());
        orvane.setProcessEnvironment(env);
        orvane.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        orvane.setWorkingDirectory(dir.path());
        orvane.start(qEnvironmentVariable("ORVANE_BINARY"), {});
    }

    // Ends the program as the system would; the notices it sent are answered before it ends.
    bool terminate() {
        orvane.terminate();
        return orvane.waitForFinished(15000) && orvane.exitCode() == 0;
    }

    // Closes the notices and gives the program's since the test case began, oldest first.
    QList<QStringList> programNotices() const {
        const QJsonArray history = closeAllAndReadHistory(); // newest first
        QList<QStringList> notices;
        for (qsizetype i = 0; i < history.size() - historyBefore; ++i)
            if (noticeField(history[i], "appname") == "Orvane")
                notices.prepend(
                    {noticeField(history[i], "summary"), noticeField(history[i], "body")});
        return notices;
    }
    qsizetype historyBefore = 0;

private slots:
    void initTestCase() {
        QVERIFY2(QFile::exists(qEnvironmentVariable("ORVANE_BINARY")), "ORVANE_BINARY not built");
        QVERIFY(dir.isValid());
        run("xset", {"r", "off"});
    }

    void init() {
        QFile::remove(log());
        historyBefore = closeAllAndReadHistory().size();
    }

    void activatedTogglesGMode() {
        // The user chose another trigger than the preferred one when the desktop asked.
        PortalStandIn portal({"--trigger", "Shift+F17"});
        QVERIFY2(portal.ready(), "the portal stand-in did not start");
        start(true);
        QVERIFY(orvane.waitForStarted());
        QVERIFY(
            output.waitForLinesStartingWith("G key from the desktop's shortcut portal: Shift+F17"));

        // The program names itself by the launcher entry it installs, before anything else.
        const QJsonArray calls = portal.calls();
        QCOMPARE(calls.size(), 3);
        QCOMPARE(calls[0][0].toString(), "Register");
        QCOMPARE(calls[0][1][0].toString(), "app.orvane.Orvane");
        QCOMPARE(calls[1][0].toString(), "CreateSession");
        QCOMPARE(calls[2][0].toString(), "BindShortcuts");
        const QJsonArray shortcuts = calls[2][1][1].toArray();
        QCOMPARE(shortcuts.size(), 1);
        QCOMPARE(shortcuts[0][1]["preferred_trigger"].toString(), "F17");
        QVERIFY(!shortcuts[0][1]["description"].toString().isEmpty());
        const QString shortcut = shortcuts[0][0].toString();

        QVERIFY(portal.activate(shortcut));
        QVERIFY(output.waitForLinesStartingWith("Set mode G_Mode: ok"));
        // Neither another shortcut, nor the shortcut of another session, nor the key on the X
        // server (no grab: the portal gives the key) toggles; the next activation does, once.
        QVERIFY(portal.activate("another"));
        QVERIFY(portal.activate(shortcut, "/org/freedesktop/portal/desktop/session/x/other"));
        run("xdotool", {"key", "XF86Launch8"});
        QVERIFY(portal.activate(shortcut));
        QVERIFY(output.waitForLinesStartingWith("Set mode Balanced: ok", 2));
        QVERIFY(terminate());
        // Balanced at start (its first call probes the firmware's patch), then one toggle each.
        QCOMPARE(firmwareModes(log()).mid(0, 4),
                 (QStringList{BALANCED, BALANCED, G_MODE, BALANCED}));
        QCOMPARE(firmwareModes(log()).count(G_MODE), 1);
        QCOMPARE(output.countStartingWith("Set mode G_Mode"), 1);
        QCOMPARE(output.countStartingWith("Could not register hot key"), 0);
        const auto notices = programNotices();
        QCOMPARE(notices.size(), 2);
        QCOMPARE(notices[0][0], "G-Mode");
        QCOMPARE(notices[1][0], "Balanced");
    }

    // The key bound, then taken away by the desktop: it comes from the X11 grab from then on,
    // and the user is told once.
    void lostShortcutFallsBackToTheGrab_data() {
        QTest::addColumn<bool>("portalQuits"); // else the desktop ends the session
        QTest::addColumn<QString>("why");
        QTest::newRow("session ended") << false << "the desktop ended the shortcut session";
        QTest::newRow("portal gone") << true << "the portal left the session bus";
    }
    void lostShortcutFallsBackToTheGrab() {
        QFETCH(bool, portalQuits);
        QFETCH(QString, why);
        PortalStandIn portal({});
        QVERIFY2(portal.ready(), "the portal stand-in did not start");
        start(true);
        QVERIFY(orvane.waitForStarted());
        QVERIFY(output.waitForLinesStartingWith("G key from the desktop's shortcut portal: F17"));
        QVERIFY(programWindowShown(qEnvironmentVariable("DISPLAY")));

        if (portalQuits)
            portal.quit();
        else
            QVERIFY(portal.closeSession());
        QVERIFY(output.waitForLinesStartingWith("G key: no global shortcut from the desktop (" +
                                                why + ")"));
        QVERIFY(QTest::qWaitFor([] { return displayedNotices() >= 1; }, 15000));
        QVERIFY(QTest::qWaitFor(
            [&] {
                run("xdotool", {"key", "XF86Launch8"});
                return output.waitForLinesStartingWith("Set mode G_Mode: ok");
            },
            15000));
        QVERIFY(terminate());

        const auto notices = programNotices();
        QVERIFY(!notices.isEmpty());
        QCOMPARE(notices[0][0], "G key only in X11 windows");
        QVERIFY2(notices[0][1].contains(why), qPrintable(notices[0][1]));
        QCOMPARE(notices.size(), 3); // then G mode from the grab, and Balanced at the end
    }

    void unavailableKeyIsToldOnce_data() {
        QTest::addColumn<QStringList>("portal"); // the stand-in's options; {"none"}: no portal
        QTest::addColumn<bool>("wayland");
        QTest::addColumn<bool>("keyHeld"); // another program holds F17 on the X server
        // Once the grab works, the keymap gives F17 to a key that another program holds.
        QTest::addColumn<bool>("lostAtKeymapChange");
        QTest::addColumn<QString>("portalLine");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("body");
        const QString grabFailed = "the X11 key grab of F17 failed: another program holds the "
                                   "key, or no key carries it.";
        QTest::newRow("portal without the interface, key held")
            << QStringList{"--without-interface"} << true << true << false
            << "G key: no global shortcut from the desktop (the portal offers no global "
               "shortcuts: "
            << "G key not available"
            << "The desktop offers no global shortcut (the portal offers no global shortcuts: "
               "No such interface “org.freedesktop.portal.GlobalShortcuts”), and " +
                   grabFailed;
        QTest::newRow("shortcut refused, key held")
            << QStringList{"--refuse-bind"} << true << true << false
            << "G key: no global shortcut from the desktop (the shortcut was refused: cancelled "
               "by the user)"
            << "G key not available"
            << "The desktop offers no global shortcut (the shortcut was refused: cancelled by "
               "the user), and " +
                   grabFailed;
        for (const bool lost : {false, true})
            QTest::addRow("no portal, the X11 grab%s", lost ? ", lost at a keymap change" : "")
                << QStringList{"none"} << true << false << lost
                << "G key: no global shortcut from the desktop (no portal on the session bus)"
                << "G key only in X11 windows"
                << "The desktop offers no global shortcut (no portal on the session bus); the key "
                   "is seen only while an X11 window has the focus.";
        QTest::newRow("X11 session, key held")
            << QStringList{"none"} << false << true << false << QString() << "G key not available"
            << "The X11 key grab of F17 failed: another program holds the key, or no key "
               "carries it.";
    }
    void unavailableKeyIsToldOnce() {
        QFETCH(QStringList, portal);
        QFETCH(bool, wayland);
        QFETCH(bool, keyHeld);
        QFETCH(bool, lostAtKeymapChange);
        QFETCH(QString, portalLine);
        QFETCH(QString, summary);
        QFETCH(QString, body);
        std::unique_ptr<PortalStandIn> standIn;
        if (portal != QStringList{"none"}) {
            standIn = std::make_unique<PortalStandIn>(portal);
            QVERIFY2(standIn->ready(), "the portal stand-in did not start");
        }
        KeyHolder holder;
        if (keyHeld)
            QVERIFY2(holder.hold(), "the key could not be held");

        start(wayland);
        QVERIFY(orvane.waitForStarted());
        QVERIFY(programWindowShown(qEnvironmentVariable("DISPLAY")));
        if (!portalLine.isEmpty())
            QVERIFY(output.waitForLinesStartingWith(portalLine));
        // The notice stays until dismissed.
        QVERIFY(QTest::qWaitFor([] { return displayedNotices() >= 1; }, 15000));
        if (!keyHeld) {
            // Limited, not absent: the grab takes the key while an X11 window has the focus.
            QVERIFY(QTest::qWaitFor(
                [&] {
                    run("xdotool", {"key", "XF86Launch8"});
                    return output.waitForLinesStartingWith("Set mode G_Mode: ok");
                },
                15000));
        }
        KeyHolder spareHolder;
        if (lostAtKeymapChange) {
            QVERIFY2(spareHolder.hold(SPARE), "the spare key could not be held");
            run("xmodmap", {"-e", "keycode 196 = F17"});
            QVERIFY(output.waitForLinesStartingWith("Could not register hot key 128"));
        }
        QVERIFY(terminate());

        QCOMPARE(output.countStartingWith("Could not register hot key 128"),
                 keyHeld || lostAtKeymapChange ? 1 : 0);
        QCOMPARE(output.countStartingWith("G key: no global shortcut from the desktop"),
                 portalLine.isEmpty() ? 0 : 1);
        const auto notices = programNotices();
        QVERIFY(!notices.isEmpty());
        QCOMPARE(notices[0], (QStringList{summary, body}));
        // The others are the mode changes of the G key and of the end, never the G key's again.
        for (const QStringList& notice : notices.mid(1))
            QVERIFY2(notice[0] == "G-Mode" || notice[0] == "Balanced", qPrintable(notice[0]));
        QCOMPARE(notices.size(), keyHeld ? 1 : 3);
    }

    void cleanup() {
        if (orvane.state() != QProcess::NotRunning) {
            orvane.kill();
            orvane.waitForFinished();
        }
        output.clear();
        run("xdotool", {"keyup", "XF86Launch8"});
        run("xmodmap", {"-e", SPARE_DEFAULT});
    }
};

QTEST_GUILESS_MAIN(TestGKeyPortal)
#include "tst_gkey_portal.moc"
