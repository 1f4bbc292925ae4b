// SPDX-License-Identifier: GPL-3.0-or-later
// The real program on the simulated laptop in a headless Wayland session, started as a user of
// that session starts it once the panel runs: natively on Wayland and as an X11 program through
// Xwayland. Checked through the compositor's window tree, the item that the tray host (waybar)
// registered, the notification daemon (mako), and screenshots for a look by eye.

#include "QGaugeTrayIcon.h"
#include "mako_notices.h"
#include "program_output.h"
#include "wayland_session.h"
#include "wayland_tray.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// GPU (sensor 6) at 61 °C, CPU (sensor 1) at 55 °C.
constexpr const char* STEADY_PROFILE = R"({"fans": [{"id": 49, "sensors": [1], "rpm": 2000},
                                                    {"id": 50, "sensors": [6], "rpm": 2500}],
                                           "temperatures": {"1": 55, "6": 61}})";
// The GPU is hot from the start: the fail-safe trips once it has been for 8 s.
constexpr const char* HOT_GPU_PROFILE = R"({"fans": [{"id": 49, "sensors": [1], "rpm": 2000},
                                                     {"id": 50, "sensors": [6], "rpm": 2500}],
                                            "temperatures": {"1": 55, "6": 91}})";

// The tray image of these temperatures, as the program draws it at that size.
QImage trayImage(int gpu, int cpu, int side) {
    QGaugeTrayIcon icon(std::pair{QGaugeTrayIcon::Limits{72, 85}, QGaugeTrayIcon::Limits{85, 95}});
    icon.update({gpu, cpu});
    return icon.drawn(side).toImage().convertToFormat(QImage::Format_ARGB32);
}

} // namespace

class TestWindowWayland : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QProcess orvane;
    ProgramOutput output{orvane};

    // Starts the program on the simulated laptop of the profile, on the Qt platform given:
    // "wayland" or "xcb" (through Xwayland). A program running as root ignores QT_QPA_PLATFORM
    // and Qt tries Wayland first wherever it finds a socket: for X11 it sees an X11 session.
    void startProgram(const QString& platform, const char* profileJson) {
        const QString binary = qEnvironmentVariable("ORVANE_BINARY");
        QVERIFY2(QFile::exists(binary), "ORVANE_BINARY names no program");
        const QString profile = dir.filePath("profile.json");
        QFile file(profile);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(profileJson);
        file.close();
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("ORVANE_FIRMWARE", "sim:" + profile);
        env.insert("QT_QPA_PLATFORM", platform);
        if (platform == "xcb") {
            env.insert("XDG_SESSION_TYPE", "x11");
            env.remove("WAYLAND_DISPLAY");
        }
        orvane.setProcessEnvironment(env);
        orvane.setWorkingDirectory(dir.path());
        orvane.start(binary, {});
        QVERIFY(orvane.waitForStarted());
    }

private slots:
    void initTestCase() {
        if (!inWaylandSession())
            QSKIP("not in a Wayland session (run-test.sh --wayland)");
        QVERIFY(dir.isValid());
    }

    void windowAndTrayIconAfterTheBar_data() {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("shell");
        // On Wayland the application id names the launcher entry (the package installs
        // app.orvane.Orvane.desktop); X11 keeps the program's name as its class.
        QTest::addColumn<QString>("appId");
        QTest::newRow("native") << "wayland"
                                << "xdg_shell"
                                << "app.orvane.Orvane";
        QTest::newRow("xwayland") << "xcb"
                                  << "xwayland"
                                  << "orvane";
    }
    void windowAndTrayIconAfterTheBar() {
        QFETCH(QString, platform);
        QFETCH(QString, shell);
        QFETCH(QString, appId);
        if (platform == "xcb" && xwaylandDisplay().isEmpty())
            QSKIP("the session has no Xwayland");
        TrayBar bar;
        QVERIFY2(bar.start(), bar.output().constData());
        startProgram(platform, STEADY_PROFILE);
        QVERIFY(output.waitForLine("Set mode Balanced: ok", 15000));

        // The window, on the session's own shell for its platform, the size of its contents.
        const auto window = waitForSwayWindow(
            orvane.processId(), [&](const SwayWindow& w) { return w.visible && w.shell == shell; });
        QVERIFY2(window, qPrintable("no visible " + shell + " window of the program"));
        QCOMPARE(window->title, QStringLiteral("Orvane"));
        QCOMPARE(window->appId, appId);
        QVERIFY2(window->rect.width() >= 200 && window->rect.height() >= 150,
                 qPrintable(
                     QStringLiteral("%1x%2").arg(window->rect.width()).arg(window->rect.height())));

        // The host's item draws both temperatures, at every size it offers.
        const auto item = waitForTrayItem(orvane.processId());
        QVERIFY2(item, "the program registered no tray item");
        QCOMPARE(item->property("Status").toString(), QStringLiteral("Active"));
        QList<QImage> pixmaps;
        QVERIFY2(
            QTest::qWaitFor(
                [&] {
                    pixmaps = item->iconPixmaps();
                    return !pixmaps.isEmpty() &&
                           std::all_of(pixmaps.begin(), pixmaps.end(), [](const QImage& i) {
                               return i == trayImage(61, 55, i.width());
                           });
                },
                10000),
            qPrintable(
                QStringLiteral("%1 images, none or not all of GPU 61 CPU 55").arg(pixmaps.size())));

        const QString shot =
            QStringLiteral(ORVANE_WAYLAND_SHOTS "/window-%1.png").arg(QTest::currentDataTag());
        QVERIFY2(grimScreenshot(shot), qPrintable("no screenshot " + shot));
    }

    // A mode change's notice reaches the session's notification daemon, here the fail-safe's,
    // which stays until dismissed.
    void modeChangeNoticeOnMako() {
        dismissAllMakoNotices();
        startProgram("wayland", HOT_GPU_PROFILE);
        QVERIFY(output.waitForLine("Fail-safe tripped at GPU=91 CPU=55", 20000));
        // Newest first: the fail-safe's, after the one that says the G key works only in X11
        // windows (sway's portal has no global shortcuts).
        QList<MakoNotice> notices;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         notices = makoNotices();
                         return notices.size() >= 2;
                     },
                     10000),
                 "mako shows fewer than two notices");
        QCOMPARE(notices.size(), 2);
        QCOMPARE(notices[1].summary, QStringLiteral("G key only in X11 windows"));
        QCOMPARE(notices[0].appName, QStringLiteral("Orvane"));
        QCOMPARE(notices[0].summary, QStringLiteral("G-Mode"));
        QVERIFY2(notices[0].body.startsWith("GPU: 91°C, CPU: 55°C") &&
                     notices[0].body.endsWith("Thermal mode changed [Fail-safe]"),
                 qPrintable(notices[0].body));
        const QString shot = QStringLiteral(ORVANE_WAYLAND_SHOTS "/notice.png");
        QVERIFY2(grimScreenshot(shot), qPrintable("no screenshot " + shot));
    }

    void cleanup() {
        if (orvane.state() != QProcess::NotRunning) {
            orvane.kill();
            orvane.waitForFinished();
        }
        output.clear();
    }
};

QTEST_MAIN(TestWindowWayland)
#include "tst_window_wayland.moc"
