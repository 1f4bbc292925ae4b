// SPDX-License-Identifier: GPL-3.0-or-later
// The hot-key listener against a real X server (Xvfb), with real key presses from xdotool.
#include "diagnostic_capture.h"
#include "hotkey_listener.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>
#include <cstdlib>
#include <memory>
#include <xcb/xcb.h>

namespace {

// Xvfb's default keymap: the key named FK17 carries XF86Launch8, the next one XF86Launch9.
constexpr xcb_keycode_t FK17 = 195;
constexpr xcb_keycode_t SPARE = 196;
// The xmodmap expressions that put both keys back to their default keysyms. cleanup applies them
// after each test, and followsKeymapChanges also uses the spare one midway, to take F17 away
// again.
const QString FK17_DEFAULT = QStringLiteral("keycode 195 = XF86Launch8 NoSymbol XF86Launch8");
const QString SPARE_DEFAULT = QStringLiteral("keycode 196 = XF86Launch9 NoSymbol XF86Launch9");
// An X key grab matches the modifier state exactly, so a key grabbed with modifiers 0 is not
// delivered while Num Lock or Caps Lock is on. One grab per lock state is needed: 0x00, 0x02
// (Caps), 0x10 (Num) and 0x12 (both).
constexpr std::uint16_t LOCK_COMBINATIONS[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2,
                                               XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};

// False, with a warning that names the command, when the tool cannot be started, outlasts WAIT_MS,
// crashes or exits with a code other than 0.
bool runTool(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(WAIT_MS)) {
        process.kill();
        // kill() only sends the signal; this waits for the process to be gone before the QProcess
        // is destroyed.
        process.waitForFinished();
        qWarning() << program << arguments << "did not finish";
        return false;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning() << program << arguments << "failed:" << process.readAllStandardError();
        return false;
    }
    return true;
}

// One key event per command: a command that dies midway cannot leave a key held.
bool xdotool(const QStringList& arguments) {
    return runTool(QStringLiteral("xdotool"), arguments);
}
bool xmodmap(const QString& expression) {
    return runTool(QStringLiteral("xmodmap"), {QStringLiteral("-e"), expression});
}
// The key goes down and up in one command. A chord is written with plus signs, as in
// "ctrl+XF86Launch8".
bool press(const QString& keys) {
    return xdotool({QStringLiteral("key"), keys});
}

// A client of the test's own on the same X server.
class XClient {
public:
    // xcb_connect gives a connection object even when it fails, so the error has to be asked for.
    // The setup data is read only on a working connection; otherwise the root window stays 0.
    XClient() : _c(xcb_connect(nullptr, nullptr)) {
        if (!xcb_connection_has_error(_c))
            _root = xcb_setup_roots_iterator(xcb_get_setup(_c)).data->root;
    }
    // Closing the connection makes the server drop the grabs of this client. Tests rely on that:
    // the scope of an XClient bounds how long it holds a key.
    ~XClient() { xcb_disconnect(_c); }
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;

    bool connected() const { return !xcb_connection_has_error(_c); }

    // The X error code of the grab, 0 when granted.
    int grab(xcb_keycode_t keycode, std::uint16_t modifiers) {
        // The checked request waits for the server's verdict, so the grab is in force or refused
        // when this returns. The server refuses a key and modifier pair that another client
        // already holds.
        xcb_generic_error_t* error =
            xcb_request_check(_c, xcb_grab_key_checked(_c, 1, _root, modifiers, keycode,
                                                       XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        const int code = error ? error->error_code : 0;
        std::free(error);
        return code;
    }
    void ungrab(xcb_keycode_t keycode, std::uint16_t modifiers) {
        xcb_request_check(_c, xcb_ungrab_key_checked(_c, keycode, _root, modifiers));
    }
    // Tries the key without modifiers only, and gives it back at once, so that polling with this
    // leaves no grab behind.
    bool canGrab(xcb_keycode_t keycode) {
        if (grab(keycode, 0) != 0)
            return false;
        ungrab(keycode, 0);
        return true;
    }

    std::uint16_t modifierState() {
        xcb_query_pointer_reply_t* reply =
            xcb_query_pointer_reply(_c, xcb_query_pointer(_c, _root), nullptr);
        const std::uint16_t mask = reply ? reply->mask : 0;
        std::free(reply);
        // The low eight bits are the keyboard modifiers; the bits above them are pointer buttons.
        // Without a reply the result is 0, the same as no modifier.
        return mask & 0xff;
    }

private:
    xcb_connection_t* _c;
    xcb_window_t _root = 0;
};

} // namespace

// Key presses go from xdotool through the X server to the listener's grabs, and the tests read the
// count in presses. Keymap, locks and auto-repeat belong to the server and outlive a test, so
// whatever a test changes there has to be undone before the next one.
class TestHotKey : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY2(XClient().connected(), "needs an X server");
        // Only the repeat test wants repeats; a held key must not keep firing elsewhere.
        QVERIFY(runTool(QStringLiteral("xset"), {QStringLiteral("r"), QStringLiteral("off")}));
    }

    // Leaves the keyboard as every test expects it: default keymap, no lock on, no key down.
    void cleanup() {
        // A test that failed midway may have left the key down. It is released before the keymap
        // is restored, while its keysym still leads to the key that was pressed.
        xdotool({QStringLiteral("keyup"), QStringLiteral("XF86Launch8")});
        QVERIFY(xmodmap(FK17_DEFAULT));
        QVERIFY(xmodmap(SPARE_DEFAULT));
        XClient x;
        // The lock keys toggle, so each is pressed only if its lock is on; pressing it regardless
        // would turn the lock on.
        if (x.modifierState() & XCB_MOD_MASK_2)
            QVERIFY(press(QStringLiteral("Num_Lock")));
        if (x.modifierState() & XCB_MOD_MASK_LOCK)
            QVERIFY(press(QStringLiteral("Caps_Lock")));
        // Reports a leftover modifier on the test that caused it, not on the next one.
        QCOMPARE(x.modifierState(), 0);
    }

    // The last two rows share a keymap in which 196 carries F17 and 195 keeps XF86Launch8.
    // Together they require the listener to answer to both key codes.
    void pressEmitsOncePerPress_data() {
        QTest::addColumn<QStringList>("keymap");
        QTest::addColumn<QString>("key");
        QTest::newRow("FK17 with its default keysym") << QStringList{} << "XF86Launch8";
        QTest::newRow("FK17 mapped to F17") << QStringList{"keycode 195 = F17"} << "F17";
        QTest::newRow("F17 on another key code") << QStringList{"keycode 196 = F17"} << "F17";
        QTest::newRow("FK17 after F17 moved to another key code")
            << QStringList{"keycode 196 = F17"} << "XF86Launch8";
    }
    void pressEmitsOncePerPress() {
        QFETCH(QStringList, keymap);
        QFETCH(QString, key);
        for (const QString& expression : keymap)
            QVERIFY(xmodmap(expression));
        // The listener starts after the remapping, so this covers the key codes found at start;
        // followsKeymapChanges covers changes made while it runs.
        Listener listener;
        QVERIFY(listener.startListening());
        for (int i = 0; i < 3; ++i)
            QVERIFY(press(key));
        QVERIFY(listener.waitForPresses(3));
        // A fourth press is a marker: any extra emission of the first three arrives before it.
        QVERIFY(press(key));
        QVERIFY(listener.waitForPresses(4));
        QCOMPARE(listener.presses.load(), 4);
    }

    void modifierState_data() {
        QTest::addColumn<QStringList>("locks");
        QTest::addColumn<std::uint16_t>("lockMask");
        QTest::addColumn<QString>("modifier");
        QTest::addColumn<bool>("emits");
        const QStringList none;
        const QStringList num{"Num_Lock"};
        const QStringList caps{"Caps_Lock"};
        const QStringList both{"Num_Lock", "Caps_Lock"};
        const std::uint16_t numMask = XCB_MOD_MASK_2;
        const std::uint16_t capsMask = XCB_MOD_MASK_LOCK;
        const std::uint16_t bothMask = numMask | capsMask;
        QTest::newRow("no modifier") << none << std::uint16_t(0) << "" << true;
        QTest::newRow("Num Lock on") << num << numMask << "" << true;
        QTest::newRow("Caps Lock on") << caps << capsMask << "" << true;
        QTest::newRow("both locks on") << both << bothMask << "" << true;
        QTest::newRow("Ctrl") << none << std::uint16_t(0) << "ctrl+" << false;
        QTest::newRow("Shift") << none << std::uint16_t(0) << "shift+" << false;
        QTest::newRow("Alt") << none << std::uint16_t(0) << "alt+" << false;
        QTest::newRow("Super") << none << std::uint16_t(0) << "super+" << false;
        QTest::newRow("Ctrl with both locks on") << both << bothMask << "ctrl+" << false;
    }
    void modifierState() {
        QFETCH(QStringList, locks);
        QFETCH(std::uint16_t, lockMask);
        QFETCH(QString, modifier);
        QFETCH(bool, emits);
        Listener listener;
        QVERIFY(listener.startListening());
        for (const QString& lock : locks)
            QVERIFY(press(lock));
        // Proves that the locks really are on; without this a lock row could pass without testing
        // its lock.
        QCOMPARE(XClient().modifierState(), lockMask);

        QVERIFY(press(modifier + "XF86Launch8"));
        // The plain key is the marker that the first press has been handled.
        QVERIFY(press(QStringLiteral("XF86Launch8")));
        // For "Num Lock on" both the first press and the marker count, giving 2. For "Ctrl" the
        // first press is ignored and only the marker counts, giving 1.
        const int expected = emits ? 2 : 1;
        QVERIFY(listener.waitForPresses(expected));
        QCOMPARE(listener.presses.load(), expected);
    }

    void holdingTheKeyEmitsPerRepeat() {
        // Repeats start after 200 ms and come 40 a second, so the fifth press is due about 275 ms
        // after the key goes down: the press itself, one repeat at 200 ms and three more 25 ms
        // apart.
        QVERIFY(runTool(QStringLiteral("xset"), {"r", "rate", "200", "40"}));
        // A failing QVERIFY returns from the function, so the restoring is left to a guard.
        // Without it the key would stay down and repeat into later tests.
        auto restore = qScopeGuard([] {
            xdotool({QStringLiteral("keyup"), QStringLiteral("XF86Launch8")});
            runTool(QStringLiteral("xset"), {QStringLiteral("r"), QStringLiteral("off")});
        });
        Listener listener;
        QVERIFY(listener.startListening());
        QVERIFY(xdotool({QStringLiteral("keydown"), QStringLiteral("XF86Launch8")}));
        QVERIFY(listener.waitForPresses(5));
        QVERIFY(xdotool({QStringLiteral("keyup"), QStringLiteral("XF86Launch8")}));
    }

    void followsKeymapChanges() {
        Listener listener;
        QVERIFY(listener.startListening());
        QVERIFY(xmodmap(QStringLiteral("keycode 196 = F17")));
        // The new key code is grabbed once the listener has seen the change; until then a
        // press reaches no grab.
        bool grabbed = false;
        // At most 50 presses with up to 200 ms of waiting after each, so about ten seconds before
        // the test gives up.
        for (int attempt = 0; attempt < 50 && !grabbed; ++attempt) {
            QVERIFY(press(QStringLiteral("F17")));
            grabbed = QTest::qWaitFor([&] { return listener.presses.load() > 0; }, 200);
        }
        QVERIFY(grabbed);

        QVERIFY(xmodmap(SPARE_DEFAULT));
        XClient x;
        // The probe is refused as long as the listener still holds the spare key, so success shows
        // that it has let go of a key code that lost F17.
        QVERIFY(QTest::qWaitFor([&] { return x.canGrab(SPARE); }, WAIT_MS));
        // The loop above may have sent several presses, so the check that FK17 still works counts
        // from here instead of from a fixed number.
        const int before = listener.presses.load();
        QVERIFY(press(QStringLiteral("XF86Launch8")));
        QVERIFY(listener.waitForPresses(before + 1));
    }

    void keyHeldByAnotherListener() {
        LineCapture diagnostics;
        Listener first;
        QVERIFY(first.startListening());
        Listener second;
        // Started directly, because this listener is expected to fail: its thread has to end by
        // itself within WAIT_MS, without a stop.
        second.hotKey.start();
        QVERIFY(second.hotKey.wait(WAIT_MS));
        QCOMPARE(diagnostics.lines(), QStringList{DIAGNOSTIC});
        QVERIFY(!second.hotKey.isListening());

        QVERIFY(press(QStringLiteral("XF86Launch8")));
        QVERIFY(first.waitForPresses(1));
        QCOMPARE(second.presses.load(), 0);
        second.hotKey.stop(); // on a finished listener: no effect
        QVERIFY(second.hotKey.wait(0));
    }

    // Another client holds only one of the lock combinations: the listener gives up the ones
    // it got.
    void keyPartlyHeldByAnotherClient() {
        LineCapture diagnostics;
        XClient holder;
        // Grabs are granted per combination. With 0x10 taken here, the listener can still get
        // 0x00, 0x02 and 0x12, but has to fail as a whole.
        QCOMPARE(holder.grab(FK17, XCB_MOD_MASK_2), 0);
        {
            Listener listener;
            listener.hotKey.start();
            QVERIFY(listener.hotKey.wait(WAIT_MS));
            QCOMPARE(diagnostics.lines(), QStringList{DIAGNOSTIC});
        }
        XClient other;
        // A combination that was still grabbed would give an error code here instead of 0.
        QCOMPARE(other.grab(FK17, 0), 0);
        QCOMPARE(other.grab(FK17, XCB_MOD_MASK_LOCK), 0);
    }

    void keyIsFreeOnceListenerEnded() {
        LineCapture diagnostics;
        // The object stays alive to the end of the test, so the key must be freed by the thread's
        // end and not by the destructor.
        auto listener = std::make_unique<Listener>();
        QVERIFY(listener->startListening());
        listener->hotKey.stop();
        QVERIFY(listener->hotKey.wait(WAIT_MS));
        QVERIFY(!listener->hotKey.nativeThreadId());
        {
            // The block closes this client before the next listener starts; its four grabs would
            // otherwise stand in that listener's way.
            XClient other;
            for (const std::uint16_t modifiers : LOCK_COMBINATIONS)
                QCOMPARE(other.grab(FK17, modifiers), 0);
        }
        Listener next;
        QVERIFY(next.startListening());
        QVERIFY(diagnostics.lines().isEmpty());
    }

    void stopIsNeverLost_data() { stopIsNeverLostCases(); }
    void stopIsNeverLost() { checkStopIsNeverLost(); }

    void cannotRegister_data() {
        QTest::addColumn<QByteArray>("display");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("line");
        QTest::newRow("no DISPLAY") << QByteArray() << G_MODE_KEY << DIAGNOSTIC;
        QTest::newRow("no X server on DISPLAY") << QByteArray(":4242") << G_MODE_KEY << DIAGNOSTIC;
        // The display works in this row, so only the key can be the reason for the failure. The
        // line gives it in decimal: 0x41 is 65.
        QTest::newRow("key without an X counterpart")
            << qgetenv("DISPLAY") << 0x41 << QStringLiteral("Could not register hot key 65");
    }
    void cannotRegister() {
        QFETCH(QByteArray, display);
        QFETCH(int, key);
        QFETCH(QString, line);
        // Display :4242 would be served on this socket; if it existed, the row without a server
        // would not test what it says.
        QVERIFY(!QFile::exists(QStringLiteral("/tmp/.X11-unix/X4242")));
        const QByteArray saved = qgetenv("DISPLAY");
        // Runs on a failed check too. The tools and clients of later tests find the X server
        // through this variable.
        auto restore = qScopeGuard([&] { qputenv("DISPLAY", saved); });
        if (display.isEmpty())
            qunsetenv("DISPLAY");
        else
            qputenv("DISPLAY", display);

        LineCapture diagnostics;
        Listener listener(key);
        listener.hotKey.start();
        QVERIFY(listener.hotKey.wait(WAIT_MS));
        QCOMPARE(diagnostics.lines(), QStringList{line});
        QVERIFY(!listener.hotKey.nativeThreadId());
    }
};

QTEST_GUILESS_MAIN(TestHotKey)
#include "tst_hotkey.moc"
