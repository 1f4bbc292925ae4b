// SPDX-License-Identifier: GPL-3.0-or-later
// The tray icon across update ticks: what a tray host takes from it is the image just drawn,
// and no earlier drawing outlives the icon that showed it.

#include "QGaugeTrayIcon.h"
#include "window_fixture.h"

#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPixmap>

namespace {

using Temps = std::pair<std::optional<int>, std::optional<int>>; // (GPU, CPU)

QImage drawn(Temps temps) {
    QGaugeTrayIcon icon(std::pair{ORVANE_GUI::GPU_COLOR_LIMITS, ORVANE_GUI::CPU_COLOR_LIMITS});
    icon.update(temps);
    return icon.toImage();
}

// An XEmbed tray host: the icon painted into the 22x22 slot of the embedded window.
QImage inXEmbedSlot(const QIcon& icon) {
    QImage slot(22, 22, QImage::Format_ARGB32_Premultiplied);
    slot.fill(Qt::transparent);
    QPainter painter(&slot);
    icon.paint(&painter, slot.rect());
    return slot;
}

QImage centredInSlot(const QImage& image) {
    QImage slot(22, 22, QImage::Format_ARGB32_Premultiplied);
    slot.fill(Qt::transparent);
    QPainter painter(&slot);
    painter.drawImage(3, 3, image);
    return slot;
}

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

    void everyTickShowsTheNewDrawingAndKeepsNoOlderOne() {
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
            const QImage expected = drawn(temps);
            QCOMPARE(inXEmbedSlot(icon), centredInSlot(expected));
            // Windows asks for its small-icon size, 16 to 32 pixels by the display scale; the
            // image is handed over as drawn, never enlarged.
            for (const int side : {16, 20, 24, 32})
                QCOMPARE(icon.pixmap(icon.actualSize(QSize(side, side))).toImage(), expected);
            // Once the earlier icon is gone, the earlier drawing is ours alone: nothing (no
            // cache under a key of that drawing) holds it any more.
            if (!previous.isNull())
                QVERIFY(previous.isDetached());
            previous = icon.pixmap(QSize(16, 16));
        }
    }
};

QTEST_MAIN(TestWindowTray)
#include "tst_window_tray.moc"
