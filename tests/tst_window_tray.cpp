// SPDX-License-Identifier: GPL-3.0-or-later
// The tray icon across update ticks: what a tray host takes from it is the image just drawn, at
// the size it asks for; the icon and its tool-tip are handed over again only when they change,
// and no earlier drawing outlives the icon that showed it. Without a tray the icon waits for
// one and the window stays within reach; a StatusNotifierItem host's activation opens it.

#include "QGaugeTrayIcon.h"
#include "window_fixture.h"

#include <QCloseEvent>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QSettings>

namespace {

using Temps = std::pair<std::optional<int>, std::optional<int>>; // (GPU, CPU)

QImage drawn(Temps temps, int side) {
    QGaugeTrayIcon icon(std::pair{ORVANE_GUI::GPU_COLOR_LIMITS, ORVANE_GUI::CPU_COLOR_LIMITS});
    icon.update(temps);
    return icon.drawn(side).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// An XEmbed tray host: the icon painted into the slot of the embedded window, on a screen of
// the given device pixel ratio.
QImage inXEmbedSlot(const QIcon& icon, int side, qreal ratio) {
    const int pixels = qRound(side * ratio);
    QImage slot(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    slot.setDevicePixelRatio(ratio);
    slot.fill(Qt::transparent);
    QPainter painter(&slot);
    icon.paint(&painter, QRect(0, 0, side, side));
    painter.end();
    slot.setDevicePixelRatio(1);
    return slot;
}

// The firmware's clock and the fail-safe's, moved together by the test.
struct SharedClock {
    std::shared_ptr<double> t = std::make_shared<double>(0);
    void install(SimulatedFirmware& sim) const {
        sim.setClock([t = t] { return *t; });
        WindowTestAccess::setClock([t = t] { return FakeClock{*t}.reading(); });
    }
};

} // namespace

class TestWindowTray : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        if (!storeIsPrivate())
            QSKIP(NO_PRIVATE_STORE);
    }
    void init() {
        clearStore();
        // A fixed clock: no fail-safe trip, whatever the readings.
        WindowTestAccess::setClock([] { return FakeClock{}.reading(); });
    }

    // Started in the tray the program runs without a window: a client's mode and the G key reach
    // the firmware, the tray follows the ticks, and Show makes the window, which shows what the
    // policy holds.
    void startedInTheTrayTheWindowComesWithShow() {
        WindowFixture f;
        Program& program = f.buildInTray();
        auto a = f.access();
        QVERIFY(a.tray());
        f.sim->clearCalls();
        QCOMPARE(a.setModeFromControl("custom").refused, QString());
        QCOMPARE(f.controlWords(1), std::vector<std::uint32_t>{0x00000001});
        QCOMPARE(f.controlWords(2),
                 (std::vector<std::uint32_t>{boostWord(50, 60), boostWord(49, 60)}));
        a.pressGKey();
        QTRY_COMPARE(program.policy().mode(), ThermalMode::G_Mode);
        f.sim->setTemperature(GPU_SENSOR, 70);
        a.tick();
        QVERIFY2(a.tray()->toolTip().startsWith("GPU 70 \u00B0C"), qPrintable(a.tray()->toolTip()));
        QVERIFY2(a.tray()->toolTip().endsWith(" / G mode"), qPrintable(a.tray()->toolTip()));
        QVERIFY(!a.windowMade());

        a.menu()->actions().at(0)->trigger(); // "Show"
        QVERIFY(a.windowMade());
        QVERIFY(program.window().isVisible());
        QCOMPARE(a.mode(), ModeName::G_Mode);
        QCOMPARE(a.gpu()->getTemp(), 70);
    }

    void everyTickShowsTheNewDrawingAtTheSizeAskedFor() {
        WindowFixture f;
        f.build();
        auto a = f.access();
        const QList<Temps> ticks = {{60, 55}, {73, 88},           {86, 96},
                                    {100, 7}, {std::nullopt, 64}, {45, std::nullopt}};
        QPixmap previous;
        for (const Temps& temps : ticks) {
            f.sim->setTemperature(GPU_SENSOR, temps.first);
            f.sim->setTemperature(CPU_SENSOR, temps.second);
            a.tick();
            const QIcon icon = a.tray()->icon();
            // Windows asks for its small-icon size, 16 to 32 pixels by the display scale, a
            // StatusNotifierItem host picks from a list up to 48: each is drawn at its size.
            for (const int side : {16, 20, 24, 32, 48})
                QCOMPARE(icon.pixmap(QSize(side, side), 1.0).toImage(), drawn(temps, side));
            // A slot that is not square gets the largest square that fits.
            QCOMPARE(icon.pixmap(QSize(22, 16), 1.0).toImage(), drawn(temps, 16));
            // The 22 px slot of an XEmbed host, at scale 1 and on a screen at 2 (QT_SCALE_FACTOR,
            // a high-density display): drawn in the device's own pixels.
            QCOMPARE(inXEmbedSlot(icon, 22, 1), drawn(temps, 22));
            QCOMPARE(inXEmbedSlot(icon, 22, 2), drawn(temps, 44));
            // Once the earlier icon is gone, the earlier drawing is ours alone: nothing (no
            // cache under a key of that drawing) holds it any more.
            if (!previous.isNull())
                QVERIFY(previous.isDetached());
            previous = icon.pixmap(QSize(16, 16), 1.0);
        }
    }

    // Over a run on a firmware whose readings follow timelines, the icon is handed to the tray
    // host again exactly when a drawn value changes, the tool-tip exactly when its text does.
    void iconAndToolTipAreSetOnlyWhenTheyChange() {
        WindowFixture f(R"({
            "fans": [ {"id": 49, "sensors": [1], "rpm": 2100},
                      {"id": 50, "sensors": [6], "rpm": [[0, 2600], [5, 2640], [9, 2670], [16, 2700]]} ],
            "temperatures": { "1": 55, "6": [[0, 60], [10, 61], [11, 72], [13, 61]] }
        })");
        const SharedClock clock;
        clock.install(*f.sim);
        f.build();
        auto a = f.access();
        QSystemTrayIcon* tray = a.tray();
        int iconsSet = 0, toolTipsSet = 0;
        qint64 icon = tray->icon().cacheKey();
        QString toolTip = tray->toolTip();
        QCOMPARE(toolTip,
                 QStringLiteral(
                     "GPU 60 \u00B0C, \u22482600 RPM / CPU 55 \u00B0C, \u22482100 RPM / Balanced"));
        for (int second = 1; second <= 20; ++second) {
            *clock.t = second;
            a.tick();
            iconsSet += tray->icon().cacheKey() != icon;
            toolTipsSet += tray->toolTip() != toolTip;
            icon = tray->icon().cacheKey();
            toolTip = tray->toolTip();
        }
        // 60 -> 61 (10 s), -> 72 yellow (11 s), -> 61 (13 s); the GPU fan's speed is in the
        // tool-tip only, and its drift within 75 RPM (5 s, 9 s) leaves the tool-tip alone.
        QCOMPARE(iconsSet, 3);
        QCOMPARE(toolTipsSet, 4);
        QCOMPARE(toolTip,
                 QStringLiteral(
                     "GPU 61 \u00B0C, \u22482700 RPM / CPU 55 \u00B0C, \u22482100 RPM / Balanced"));
        QCOMPARE(tray->icon().pixmap(QSize(16, 16), 1.0).toImage(), drawn({61, 55}, 16));
    }

    void toolTipNamesWhatCouldNotBeRead_data() {
        QTest::addColumn<QString>("profile");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("toolTip");
        QTest::newRow("unreadable")
            << QStringLiteral(R"({
            "fans": [ {"id": 49, "sensors": [1], "rpm": null}, {"id": 50, "sensors": [6], "rpm": 2400} ],
            "temperatures": { "1": 55, "6": null } })")
            << QStringLiteral("G_Mode")
            << QStringLiteral("GPU n/a, \u22482400 RPM / CPU 55 \u00B0C, fan n/a / G mode");
        QTest::newRow("one fan") << QStringLiteral(R"({
            "fans": [ {"id": 49, "sensors": [1], "rpm": 3080} ], "temperatures": { "1": 60 } })")
                                 << QStringLiteral("Custom")
                                 << QStringLiteral("CPU 60 \u00B0C, \u22483100 RPM / Custom");
    }

    void toolTipNamesWhatCouldNotBeRead() {
        QFETCH(QString, profile);
        QFETCH(QString, mode);
        QFETCH(QString, toolTip);
        WindowFixture f(profile.toStdString());
        f.build();
        auto a = f.access();
        a.modeSwitch()->setChecked(mode);
        a.tick();
        QCOMPARE(a.tray()->toolTip(), toolTip);
    }

    // No tray at the start: the icon waits for one, and meanwhile Minimize leaves the window on
    // the task bar. The icon made when a tray appears shows the latest drawing and tool-tip; a
    // tray that goes away brings a hidden window back to the task bar, and a tray of the other
    // kind cannot take the icon the toolkit made for the first.
    void iconWaitsForATrayAndTheWindowStaysReachable_data() {
        QTest::addColumn<bool>("statusNotifierHost");
        QTest::newRow("StatusNotifierItem host") << true;
        QTest::newRow("embedding tray") << false;
    }
    void iconWaitsForATrayAndTheWindowStaysReachable() {
        QFETCH(bool, statusNotifierHost);
        replaceStoreOnDisk(ORVANE_GUI::APP_URL, "DOVO", {{"app/minimize_on_close_flag", true}});
        WindowFixture f;
        *f.trayAtStart = {false, false};
        auto& w = f.build();
        auto a = f.access();
        FakeTrayHosts& trays = **f.trays;
        const auto close = [&] {
            QCloseEvent event;
            a.closeEvent(&event);
            QVERIFY(!event.isAccepted());
        };
        const QString waiting = QStringLiteral(
            ": the tray icon is shown once one appears; until then Minimize keeps the window on "
            "the task bar");
        QVERIFY(!a.tray());
        QCOMPARE(f.printedMatching("No system tray"), QStringList{"No system tray" + waiting});

        w.show();
        close();
        QVERIFY(w.isVisible());
        QVERIFY(w.isMinimized());
        w.showMinimized(); // as the start in the tray does
        w.minimizeToTray();
        QVERIFY(w.isVisible());

        f.sim->setTemperature(GPU_SENSOR, 73);
        a.tick();
        trays.set(statusNotifierHost, !statusNotifierHost);
        QVERIFY(a.tray());
        QVERIFY(a.tray()->isVisible());
        QCOMPARE(a.tray()->icon().pixmap(QSize(16, 16), 1.0).toImage(), drawn({73, 55}, 16));
        QCOMPARE(a.tray()->toolTip(),
                 QStringLiteral(
                     "GPU 73 \u00B0C, \u22482600 RPM / CPU 55 \u00B0C, \u22482100 RPM / Balanced"));
        QCOMPARE(f.printedMatching("System tray found"),
                 QStringList{"System tray found: the tray icon is shown"});
        w.showNormal();
        close();
        QVERIFY(!w.isVisible());

        trays.set(false, false);
        QVERIFY(w.isVisible());
        QVERIFY(w.isMinimized());
        QCOMPARE(f.printedMatching("The system tray is gone"),
                 QStringList{"The system tray is gone" + waiting});
        trays.set(!statusNotifierHost, statusNotifierHost);
        close();
        QVERIFY(w.isVisible());
        QCOMPARE(f.printedMatching("System tray found").size(), 1);
    }

    // A StatusNotifierItem host reports its primary activation as Trigger, whatever the user
    // did to ask for it; its secondary activation and the menu open nothing.
    void statusNotifierHostActivationShowsTheWindow() {
        WindowFixture f;
        *f.trayAtStart = {true, false};
        auto& w = f.build();
        auto a = f.access();
        emit a.tray()->activated(QSystemTrayIcon::MiddleClick);
        emit a.tray()->activated(QSystemTrayIcon::Context);
        QVERIFY(!w.isVisible());
        emit a.tray()->activated(QSystemTrayIcon::Trigger);
        QVERIFY(w.isVisible());
        QVERIFY(!w.isMinimized());
        w.showMinimized();
        emit a.tray()->activated(QSystemTrayIcon::Trigger);
        QVERIFY(!w.isMinimized());
        QVERIFY(f.printedMatching("No system tray").isEmpty());
    }
};

QTEST_MAIN(TestWindowTray)
#include "tst_window_tray.moc"
