// SPDX-License-Identifier: GPL-3.0-or-later
// The real program's G key natively on a headless Wayland session (sway): from a stand-in for
// the desktop's shortcut portal on the session's bus, and, as sway's own portal gives no global
// shortcuts, told on the session's notification daemon (mako) when no path can give it.
#include "mako_notices.h"
#include "portal_standin.h"
#include "program_output.h"
#include "wayland_session.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>

class TestGKeyWayland : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QProcess orvane;
    ProgramOutput output{orvane};

    // Natively on Wayland, which Qt picks in the session; without Xwayland's display, as in a
    // session that has none.
    void start(bool xwayland) {
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("ORVANE_FIRMWARE", "sim");
        if (!xwayland)
            env.remove("DISPLAY");
        orvane.setProcessEnvironment(env);
        orvane.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        orvane.setWorkingDirectory(dir.path());
        orvane.start(qEnvironmentVariable("ORVANE_BINARY"), {});
    }

    bool windowShown() {
        return waitForSwayWindow(
                   orvane.processId(),
                   [](const SwayWindow& w) { return w.visible && w.shell == "xdg_shell"; })
            .has_value();
    }

    // Waits until the program's notice with the summary shows; shown: the program's notices on
    // screen then, newest first.
    static bool waitForNotice(const QString& summary, QList<MakoNotice>& shown) {
        return QTest::qWaitFor(
            [&] {
                shown.clear();
                for (const MakoNotice& notice : makoNotices())
                    if (notice.appName == "Orvane")
                        shown.append(notice);
                return std::any_of(shown.begin(), shown.end(),
                                   [&](const MakoNotice& n) { return n.summary == summary; });
            },
            15000);
    }

private slots:
    void initTestCase() {
        if (!inWaylandSession())
            QSKIP("not in a Wayland session (run-test.sh --wayland)");
        QVERIFY2(QFile::exists(qEnvironmentVariable("ORVANE_BINARY")), "ORVANE_BINARY not built");
        QVERIFY(dir.isValid());
    }

    void init() { dismissAllMakoNotices(); }

    void activatedTogglesGMode() {
        PortalStandIn portal({});
        QVERIFY2(portal.ready(), "the portal stand-in did not start");
        start(true);
        QVERIFY(orvane.waitForStarted());
        QVERIFY(windowShown());
        QVERIFY(output.waitForLinesStartingWith("G key from the desktop's shortcut portal: F17"));
        QVERIFY(portal.activate("g-mode"));
        QVERIFY(output.waitForLinesStartingWith("Set mode G_Mode: ok"));
        QList<MakoNotice> notices;
        QVERIFY(waitForNotice("G-Mode", notices));
        QCOMPARE(notices.size(), 1);
        QVERIFY(portal.activate("g-mode"));
        QVERIFY(output.waitForLinesStartingWith("Set mode Balanced: ok", 2));
        QCOMPARE(output.countStartingWith("Set mode G_Mode"), 1);
    }

    // sway's session bus has no portal that gives shortcuts, and without Xwayland no grab.
    void withoutPortalOrXwaylandTheKeyIsToldUnavailable() {
        start(false);
        QVERIFY(orvane.waitForStarted());
        QVERIFY(windowShown());
        QVERIFY(output.waitForLinesStartingWith("Could not register hot key 128"));
        QCOMPARE(
            output.countStartingWith("G key: no global shortcut from the desktop (no portal on the "
                                     "session bus)"),
            1);
        QList<MakoNotice> notices;
        QVERIFY(waitForNotice("G key not available", notices));
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices[0].body, "The desktop offers no global shortcut (no portal on the session "
                                  "bus), and the X11 key grab of F17 failed: there is no X "
                                  "display.");
    }

    void cleanup() {
        if (orvane.state() != QProcess::NotRunning) {
            orvane.kill();
            orvane.waitForFinished();
        }
        output.clear();
    }
};

QTEST_GUILESS_MAIN(TestGKeyWayland)
#include "tst_gkey_wayland.moc"
