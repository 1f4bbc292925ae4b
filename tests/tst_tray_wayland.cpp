// SPDX-License-Identifier: GPL-3.0-or-later
// The real program's tray icon in a headless Wayland session whose tray host is waybar: started
// before the bar (the race at log-on), through a restart of the bar, the host's activation, and
// what the icon costs on the bus while the temperatures stay put.

#include "QGaugeTrayIcon.h"
#include "program_output.h"
#include "wayland_session.h"
#include "wayland_tray.h"

#include <QColor>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>

namespace {

// GPU (sensor 6) at 61 °C, CPU (sensor 1) at 55 °C, fans at a constant speed.
constexpr const char* STEADY_PROFILE = R"({"fans": [{"id": 49, "sensors": [1], "rpm": 2000},
                                                    {"id": 50, "sensors": [6], "rpm": 2500}],
                                           "temperatures": {"1": 55, "6": 61}})";

const QString WAITING = QStringLiteral(": the tray icon is shown once one appears; until then "
                                       "Minimize keeps the window on the task bar");
const QString FOUND = QStringLiteral("System tray found: the tray icon is shown");

QImage trayImage(int gpu, int cpu, int side) {
    QGaugeTrayIcon icon(std::pair{QGaugeTrayIcon::Limits{72, 85}, QGaugeTrayIcon::Limits{85, 95}});
    icon.update({gpu, cpu});
    return icon.drawn(side).toImage().convertToFormat(QImage::Format_ARGB32);
}

// Whether the item offers the drawing of these temperatures at every size.
bool shows(const TrayItem& item, int gpu, int cpu) {
    const QList<QImage> pixmaps = item.iconPixmaps();
    return !pixmaps.isEmpty() && std::all_of(pixmaps.begin(), pixmaps.end(), [&](const QImage& i) {
        return i == trayImage(gpu, cpu, i.width());
    });
}

// A screenshot into the file once the bar (24 px high, #202020) draws something in its tray at
// the right end: the host shows the item only after reading it, a moment after registering it.
bool screenshotWithTheIconDrawn(const QString& path) {
    return QTest::qWaitFor(
        [&] {
            QImage shot;
            if (!grimScreenshot(path) || !shot.load(path))
                return false;
            for (int y = 0; y < 24; ++y)
                for (int x = shot.width() - 60; x < shot.width(); ++x)
                    if (shot.pixelColor(x, y) != QColor(0x20, 0x20, 0x20))
                        return true;
            return false;
        },
        10000);
}

// What a process has mapped of the graphics stack that a surface loads (/proc/PID/maps, proc(5)):
// the vendor libraries behind the dispatch ones (glvnd's libEGL_VENDOR and libGLX_VENDOR), Mesa's
// drivers and what they bring (dri/, gbm, glapi, LLVM), the toolkit's EGL integration. The
// dispatch libraries themselves (libEGL.so.1, libGLX, libOpenGL, libGLdispatch) are linked by
// Qt's GUI library and mapped by every Qt program at start.
QStringList graphicsStack(qint64 pid) {
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    if (!maps.open(QIODevice::ReadOnly))
        return {QStringLiteral("(maps unreadable)")};
    static const QStringList loadedForASurface{"libEGL_",     "libGLX_",     "/dri/",
                                               "libgbm",      "libglapi",    "libLLVM",
                                               "wayland-egl", "libQt6OpenGL"};
    QStringList found;
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const qsizetype slash = line.indexOf('/');
        if (slash < 0)
            continue;
        const QString path = QString::fromLocal8Bit(line.mid(slash));
        if (!found.contains(path) &&
            std::any_of(loadedForASurface.begin(), loadedForASurface.end(),
                        [&](const QString& part) { return path.contains(part); }))
            found << path;
    }
    return found;
}

} // namespace

class TestTrayWayland : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QProcess orvane;
    ProgramOutput output{orvane};

    // On the simulated laptop of the profile, natively on Wayland or ("xcb") through Xwayland.
    // A program running as root ignores QT_QPA_PLATFORM, and Qt tries Wayland first wherever it
    // finds a socket: for X11 it sees an X11 session.
    bool startProgram(const QByteArray& profileJson, const QStringList& arguments,
                      const QString& platform = QStringLiteral("wayland")) {
        const QString binary = qEnvironmentVariable("ORVANE_BINARY");
        if (!QFile::exists(binary)) {
            qWarning("ORVANE_BINARY names no program");
            return false;
        }
        const QString profile = dir.filePath("profile.json");
        QFile file(profile);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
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
        orvane.start(binary, arguments);
        return orvane.waitForStarted();
    }

    bool windowShown() {
        return waitForSwayWindow(orvane.processId(), [](const SwayWindow& w) { return w.visible; })
            .has_value();
    }

public slots:
    // The item's change signals, counted while the temperatures stay put.
    void newIcon() { ++newIcons; }
    void newToolTip() { ++newToolTips; }

public:
    int newIcons = 0, newToolTips = 0;

private slots:
    void initTestCase() {
        if (!inWaylandSession())
            QSKIP("not in a Wayland session (run-test.sh --wayland)");
        QVERIFY(dir.isValid());
    }

    // Started in the tray before the bar: the window stays on the screen (sway has no minimized
    // state) until the bar comes; the icon then shows both temperatures, and comes back with
    // the bar after a restart.
    void startedBeforeTheBarAndThroughARestart_data() {
        QTest::addColumn<QString>("platform");
        QTest::newRow("native") << "wayland";
        QTest::newRow("xwayland") << "xcb";
    }
    void startedBeforeTheBarAndThroughARestart() {
        QFETCH(QString, platform);
        if (platform == "xcb" && xwaylandDisplay().isEmpty())
            QSKIP("the session has no Xwayland");
        QVERIFY(startProgram(STEADY_PROFILE, {"--minimized"}, platform));
        QVERIFY(output.waitForLine("No system tray" + WAITING, 15000));
        QVERIFY2(windowShown(), "the window is out of reach");

        TrayBar bar;
        QVERIFY2(bar.start(), bar.output().constData());
        auto item = waitForTrayItem(orvane.processId());
        QVERIFY2(item, "the program registered no tray item");
        QVERIFY(QTest::qWaitFor([&] { return shows(*item, 61, 55); }, 10000));
        QVERIFY(output.waitForLine(FOUND, 10000));
        QVERIFY(screenshotWithTheIconDrawn(
            QStringLiteral(ORVANE_WAYLAND_SHOTS "/tray-after-late-bar-%1.png")
                .arg(QTest::currentDataTag())));

        QVERIFY(bar.stop());
        QVERIFY(output.waitForLine("The system tray is gone" + WAITING, 10000));
        QVERIFY2(bar.start(), bar.output().constData());
        item = waitForTrayItem(orvane.processId());
        QVERIFY2(item, "the item was not registered again with the new bar");
        QVERIFY(output.waitForLine(FOUND, 10000, 2));
        QVERIFY(shows(*item, 61, 55));
    }

    // The host's primary activation (waybar's left click) shows the window hidden in the tray.
    void activationShowsTheHiddenWindow() {
        TrayBar bar;
        QVERIFY2(bar.start(), bar.output().constData());
        QVERIFY(startProgram(STEADY_PROFILE, {"--minimized"}));
        const auto item = waitForTrayItem(orvane.processId());
        QVERIFY2(item, "the program registered no tray item");
        // Hidden before the event loop ran, so before the item was registered.
        const QList<SwayWindow> windows = swayWindows();
        QVERIFY(std::none_of(windows.begin(), windows.end(),
                             [&](const SwayWindow& w) { return w.pid == orvane.processId(); }));
        QVERIFY(item->activate());
        QVERIFY2(windowShown(), "Activate did not show the window");
    }

    // Started in the tray, the program makes no window until the tray's Show: no surface in the
    // compositor, and none of the graphics stack a surface would load in its memory.
    void startedInTheTrayMakesNoWindowUntilShown() {
        TrayBar bar;
        QVERIFY2(bar.start(), bar.output().constData());
        QVERIFY(startProgram(STEADY_PROFILE, {"--minimized"}));
        const auto item = waitForTrayItem(orvane.processId());
        QVERIFY2(item, "the program registered no tray item");
        QVERIFY(QTest::qWaitFor([&] { return shows(*item, 61, 55); }, 10000));
        QCOMPARE(graphicsStack(orvane.processId()), QStringList());
        const QList<SwayWindow> windows = swayWindows();
        QVERIFY(std::none_of(windows.begin(), windows.end(),
                             [&](const SwayWindow& w) { return w.pid == orvane.processId(); }));

        QVERIFY(item->activate());
        QVERIFY2(windowShown(), "Activate did not show the window");
        // The same look sees the stack once a window is shown.
        QVERIFY(!graphicsStack(orvane.processId()).isEmpty());
    }

    // With the readings fixed, nothing about the icon goes over the bus until they change: one
    // new icon and one new tool-tip for the one change at 6 s.
    void iconIsNotSentAgainWhileTheTemperaturesStayPut() {
        TrayBar bar;
        QVERIFY2(bar.start(), bar.output().constData());
        QVERIFY(startProgram(R"({"fans": [{"id": 49, "sensors": [1], "rpm": 2000},
                                  {"id": 50, "sensors": [6], "rpm": 2500}],
                         "temperatures": {"1": 55, "6": [[0, 61], [6, 62]]}})",
                             {"--minimized"}));
        const auto item = waitForTrayItem(orvane.processId());
        QVERIFY2(item, "the program registered no tray item");
        auto bus = QDBusConnection::sessionBus();
        for (const auto& [signal, slot] :
             {std::pair{"NewIcon", SLOT(newIcon())}, std::pair{"NewToolTip", SLOT(newToolTip())}})
            QVERIFY(bus.connect(item->service, item->path, wayland_tray::ITEM_INTERFACE,
                                QLatin1String(signal), this, slot));
        // Counted from the first reading's icon on: signals sent before it reach this process
        // before the property that shows it, and are handled before the count starts.
        QVERIFY(QTest::qWaitFor([&] { return shows(*item, 61, 55); }, 10000));
        QCoreApplication::processEvents();
        newIcons = newToolTips = 0;
        QVERIFY(QTest::qWaitFor([&] { return shows(*item, 62, 55); }, 15000));
        // The tool-tip's change comes in the same tick.
        QVERIFY(QTest::qWaitFor([&] { return newToolTips >= 1; }, 5000));
        QCOMPARE(newIcons, 1);
        QCOMPARE(newToolTips, 1);
    }

    void cleanup() {
        if (orvane.state() != QProcess::NotRunning) {
            orvane.kill();
            orvane.waitForFinished();
        }
        output.clear();
    }
};

QTEST_MAIN(TestTrayWayland)
#include "tst_tray_wayland.moc"
