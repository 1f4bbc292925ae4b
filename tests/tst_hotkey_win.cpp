// SPDX-License-Identifier: GPL-3.0-or-later
// The hot-key listener against the system's own hot keys: presses injected with SendInput, and
// real X key presses where the system is Wine on an X display.
#include "diagnostic_capture.h"
#include "hotkey_listener.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>
#include <windows.h>

namespace {

constexpr WORD G_KEY = G_MODE_KEY; // VK_F17
constexpr WORD MODIFIER_KEYS[] = {VK_CONTROL, VK_SHIFT, VK_MENU, VK_LWIN};

INPUT keyEvent(WORD virtualKey, bool down) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = virtualKey;
    input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
    return input;
}

bool sendInput(std::vector<INPUT> events) {
    return SendInput(UINT(events.size()), events.data(), sizeof(INPUT)) == events.size();
}

// One press of the G key, with a modifier held around it when one is given.
bool pressKey(WORD modifier = 0) {
    std::vector<INPUT> events;
    if (modifier)
        events.push_back(keyEvent(modifier, true));
    events.push_back(keyEvent(G_KEY, true));
    events.push_back(keyEvent(G_KEY, false));
    if (modifier)
        events.push_back(keyEvent(modifier, false));
    return sendInput(events);
}

bool underWine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

// Unix programs run by Wine, which starts a Unix executable named by its full path but cannot
// wait for it: the shell leaves the exit status in a file beside the test, and the test waits
// for that file.
class UnixCommands {
public:
    UnixCommands() : _dir(QDir::currentPath() + QStringLiteral("/hotkey-XXXXXX")) {}

    bool run(const QString& command) {
        const QString name = QString::number(++_count);
        const QString status = QDir::current().relativeFilePath(_dir.filePath(name));
        const QString script =
            QStringLiteral("%1; echo $? >%2.part && mv %2.part %2").arg(command, status);
        if (!QProcess::startDetached(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script}))
            return false;
        QFile file(_dir.filePath(name));
        if (!QTest::qWaitFor([&] { return file.exists(); }, WAIT_MS) ||
            !file.open(QIODevice::ReadOnly)) {
            qWarning() << command << "did not finish";
            return false;
        }
        const QByteArray code = file.readAll().trimmed();
        if (code != "0")
            qWarning() << command << "failed with" << code;
        return code == "0";
    }

private:
    QTemporaryDir _dir;
    int _count = 0;
};

} // namespace

class TestHotKeyWin : public QObject {
    Q_OBJECT

private slots:
    // A failed case must not leave a key held for the next one.
    void cleanup() {
        std::vector<INPUT> releases{keyEvent(G_KEY, false)};
        for (const WORD modifier : MODIFIER_KEYS)
            releases.push_back(keyEvent(modifier, false));
        QVERIFY(sendInput(releases));
    }

    void pressEmitsOncePerPress_data() {
        QTest::addColumn<bool>("fromX");
        QTest::newRow("injected") << false;
        QTest::newRow("X key F17 through Wine") << true;
    }
    // Every press has been handled once the count is reached; extra emissions from them were
    // queued before the stop, so the count after the listener's end is exact.
    void pressEmitsOncePerPress() {
        QFETCH(bool, fromX);
        UnixCommands shell;
        QProcess foreground;
        auto restore = qScopeGuard([&] {
            if (!fromX)
                return;
            foreground.kill();
            foreground.waitForFinished();
            shell.run(
                QStringLiteral("xmodmap -e 'keycode 195 = XF86Launch8 NoSymbol XF86Launch8'"));
        });
        if (fromX) {
            // Wine takes X key presses only through a window of its own that has the X focus,
            // and gives a key its virtual key from the key map it read when the program
            // started. So F17 goes into the key map first, then a program started afterwards
            // takes the focus, as any program in the foreground would.
            if (!underWine())
                QSKIP("X key presses exist where Wine runs on an X display");
            QVERIFY2(qEnvironmentVariableIsSet("DISPLAY"), "needs an X display");
            QVERIFY(shell.run(QStringLiteral("xmodmap -e 'keycode 195 = F17'")));
            foreground.start(QStringLiteral("notepad.exe"), {});
            QVERIFY(foreground.waitForStarted());
            QVERIFY(
                shell.run(QStringLiteral("timeout 8 xdotool search --sync --onlyvisible "
                                         "--classname '^notepad[.]exe$' windowfocus --sync %1")));
        }
        const auto press = [&] {
            return fromX ? shell.run(QStringLiteral("xdotool key F17")) : pressKey();
        };

        Listener listener;
        QVERIFY(listener.startListening());
        for (int i = 0; i < 3; ++i)
            QVERIFY(press());
        QVERIFY(listener.waitForPresses(3));
        listener.hotKey.stop();
        QVERIFY(listener.hotKey.wait(WAIT_MS));
        QCOMPARE(listener.presses.load(), 3);
    }

    void modifiers_data() {
        QTest::addColumn<WORD>("modifier");
        QTest::addColumn<int>("presses");
        QTest::newRow("none") << WORD(0) << 2;
        QTest::newRow("Ctrl") << WORD(VK_CONTROL) << 1;
        QTest::newRow("Shift") << WORD(VK_SHIFT) << 1;
        QTest::newRow("Alt") << WORD(VK_MENU) << 1;
        QTest::newRow("Windows key") << WORD(VK_LWIN) << 1;
    }
    void modifiers() {
        QFETCH(WORD, modifier);
        QFETCH(int, presses);
        Listener listener;
        QVERIFY(listener.startListening());
        QVERIFY(pressKey(modifier));
        QVERIFY(pressKey()); // the plain key: handled after the first press
        QVERIFY(listener.waitForPresses(1));
        listener.hotKey.stop();
        QVERIFY(listener.hotKey.wait(WAIT_MS));
        QCOMPARE(listener.presses.load(), presses);
    }

    // The keyboard's auto-repeat comes as key-down events without a key-up between them.
    void holdingTheKeyEmitsPerRepeat() {
        Listener listener;
        QVERIFY(listener.startListening());
        QVERIFY(sendInput(std::vector<INPUT>(5, keyEvent(G_KEY, true))));
        QVERIFY(sendInput({keyEvent(G_KEY, false)}));
        QVERIFY(listener.waitForPresses(5));
        listener.hotKey.stop();
        QVERIFY(listener.hotKey.wait(WAIT_MS));
        QCOMPARE(listener.presses.load(), 5);
    }

    void keyHeldByAnotherListener() {
        LineCapture diagnostics;
        Listener first;
        QVERIFY(first.startListening());
        Listener second;
        second.hotKey.start();
        QVERIFY(second.hotKey.wait(WAIT_MS));
        QCOMPARE(diagnostics.lines(), QStringList{DIAGNOSTIC});
        QVERIFY(!second.hotKey.isListening());
        QVERIFY(!second.hotKey.nativeThreadId());

        QVERIFY(pressKey());
        QVERIFY(first.waitForPresses(1));
        QCOMPARE(second.presses.load(), 0);
        second.hotKey.stop(); // on a finished listener: no effect
        QVERIFY(second.hotKey.wait(0));
        QVERIFY(first.hotKey.isListening());
    }

    void keyIsFreeOnceListenerEnded() {
        LineCapture diagnostics;
        auto listener = std::make_unique<Listener>();
        QVERIFY(listener->startListening());
        listener->hotKey.stop();
        QVERIFY(listener->hotKey.wait(WAIT_MS));
        QVERIFY(!listener->hotKey.nativeThreadId());
        // Another program's registration stands here for the key being free.
        QVERIFY(RegisterHotKey(nullptr, 1, 0, G_MODE_KEY));
        QVERIFY(UnregisterHotKey(nullptr, 1));

        Listener next;
        QVERIFY(next.startListening());
        QVERIFY(diagnostics.lines().isEmpty());
    }

    // Messages that other code posts to the listener's thread are dropped; only the stop
    // message and a quit message end it.
    void otherMessages_data() {
        QTest::addColumn<UINT>("message");
        QTest::addColumn<quint32>("parameter");
        QTest::addColumn<bool>("ends");
        QTest::newRow("WM_USER with another code") << UINT(WM_USER) << quint32(0) << false;
        QTest::newRow("another message with the stop code")
            << UINT(WM_APP) << quint32(HotKey::_STOP_SIGNAL_CODE) << false;
        QTest::newRow("WM_HOTKEY with another id") << UINT(WM_HOTKEY) << quint32(2) << false;
        QTest::newRow("the stop message")
            << UINT(WM_USER) << quint32(HotKey::_STOP_SIGNAL_CODE) << true;
        QTest::newRow("WM_QUIT") << UINT(WM_QUIT) << quint32(0) << true;
    }
    void otherMessages() {
        QFETCH(UINT, message);
        QFETCH(quint32, parameter);
        QFETCH(bool, ends);
        Listener listener;
        QVERIFY(listener.startListening());
        const std::optional<std::uint64_t> thread = listener.hotKey.nativeThreadId();
        QVERIFY(thread);
        QVERIFY(PostThreadMessageW(DWORD(*thread), message, parameter, 0));
        if (ends) {
            QVERIFY(listener.hotKey.wait(WAIT_MS));
            QVERIFY(!listener.hotKey.nativeThreadId());
            Listener next; // the key was released
            QVERIFY(next.startListening());
        } else {
            QVERIFY(pressKey());
            QVERIFY(listener.waitForPresses(1));
            QVERIFY(listener.hotKey.isListening());
            listener.hotKey.stop();
            QVERIFY(listener.hotKey.wait(WAIT_MS));
        }
        QCOMPARE(listener.presses.load(), ends ? 0 : 1);
    }

    void stopIsNeverLost_data() { stopIsNeverLostCases(); }
    void stopIsNeverLost() { checkStopIsNeverLost(); }
};

QTEST_MAIN(TestHotKeyWin)
#include "tst_hotkey_win.moc"
