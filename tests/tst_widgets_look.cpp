// SPDX-License-Identifier: GPL-3.0-or-later
// The theme as it really renders: the window's style sheet applied to a parent, grabbed
// offscreen and sampled. Also saves the images into the build tree for a look by eye.
#include "AppColors.h"
#include "QGauge.h"
#include "QGaugeTrayIcon.h"
#include "ThermalUnitWidget.h"

#include <QComboBox>
#include <QDir>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>
#include <memory>

Q_DECLARE_METATYPE(Colors)

namespace {

QColor paletteColor(Colors color) {
    const auto [r, g, b] = rgb(color);
    return QColor(r, g, b);
}

// A themed window as start-up builds it: the sheet goes on the top-level widget only.
struct ThemedWindow {
    QWidget window;
    ThermalUnitWidget* gpu;
    ThermalUnitWidget* cpu;

    ThemedWindow() {
        auto* layout = new QVBoxLayout(&window);
        gpu = new ThermalUnitWidget(&window, QStringLiteral("NVIDIA GeForce RTX 3060 Laptop GPU"),
                                    {0, 95}, std::pair{72, 85}, {0, 5500}, {120, 20});
        cpu = new ThermalUnitWidget(&window, QStringLiteral("CPU"), {0, 110}, std::pair{85, 95},
                                    {0, 5500}, {120, 20});
        layout->addWidget(gpu);
        layout->addWidget(cpu);
        window.setStyleSheet(appStyleSheet());
        window.resize(420, 260);
    }

    static QGauge* gauge(ThermalUnitWidget* panel, int row) {
        auto* grid = qobject_cast<QGridLayout*>(panel->layout());
        return qobject_cast<QGauge*>(grid->itemAtPosition(row, 0)->widget());
    }
};

QString shotsDir() {
    QDir().mkpath(QStringLiteral(ORVANE_WIDGETS_SHOTS));
    return QStringLiteral(ORVANE_WIDGETS_SHOTS);
}

// Colour at a fraction of the widget's width, on its middle row.
QColor sample(QWidget* widget, double fraction) {
    const QImage image = widget->grab().toImage();
    return image.pixelColor(int(image.width() * fraction), image.height() / 2);
}

// The brightest grey level of the left half of a widget, inside its border.
int brightestText(QWidget* widget) {
    const QImage image = widget->grab().toImage();
    int brightest = 0;
    for (int y = 3; y < image.height() - 3; ++y)
        for (int x = 4; x < image.width() / 2; ++x)
            brightest = std::max(brightest, qGray(image.pixel(x, y)));
    return brightest;
}

} // namespace

class TestWidgetsLook : public QObject {
    Q_OBJECT

private slots:
    void fanGaugeChunkIsBlue();
    void temperatureChunkByBand_data();
    void temperatureChunkByBand();
    void disabledComboBoxTextIsGrey();
    void saveScreenshots();
};

void TestWidgetsLook::fanGaugeChunkIsBlue() {
    ThemedWindow w;
    w.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));
    w.gpu->setFanRPM(2750); // half the range
    QGauge* fan = ThemedWindow::gauge(w.gpu, 2);
    QCOMPARE(sample(fan, 0.25), paletteColor(Colors::BLUE));
    QCOMPARE(sample(fan, 0.75), paletteColor(Colors::GREY)); // the trough
}

void TestWidgetsLook::temperatureChunkByBand_data() {
    QTest::addColumn<bool>("gpu");
    QTest::addColumn<int>("temp");
    QTest::addColumn<Colors>("color");
    QTest::newRow("GPU 50") << true << 50 << Colors::GREEN;
    QTest::newRow("GPU 72") << true << 72 << Colors::YELLOW;
    QTest::newRow("GPU 85") << true << 85 << Colors::RED;
    QTest::newRow("CPU 84") << false << 84 << Colors::GREEN;
    QTest::newRow("CPU 85") << false << 85 << Colors::YELLOW;
    QTest::newRow("CPU 95") << false << 95 << Colors::RED;
}

void TestWidgetsLook::temperatureChunkByBand() {
    QFETCH(bool, gpu);
    QFETCH(int, temp);
    QFETCH(Colors, color);
    ThemedWindow w;
    w.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));
    ThermalUnitWidget* panel = gpu ? w.gpu : w.cpu;
    panel->setTemp(temp);
    QGauge* bar = ThemedWindow::gauge(panel, 1);
    QCOMPARE(sample(bar, 0.2), paletteColor(color)); // the gauge's own rule wins over BLUE
    QCOMPARE(sample(bar, 0.97), paletteColor(Colors::GREY));
}

void TestWidgetsLook::disabledComboBoxTextIsGrey() {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* enabled = new QComboBox;
    auto* disabled = new QComboBox;
    for (auto* box : {enabled, disabled}) {
        box->addItem(QStringLiteral("MMMMMMMM"));
        box->setMinimumWidth(200);
        layout->addWidget(box);
    }
    disabled->setEnabled(false);
    window.setStyleSheet(appStyleSheet());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Antialiased text on DARK_GREY reaches its own colour only where a glyph covers a pixel.
    QCOMPARE(brightestText(enabled), qGray(paletteColor(Colors::WHITE).rgb()));
    QCOMPARE(brightestText(disabled), qGray(paletteColor(Colors::GREY).rgb()));
}

void TestWidgetsLook::saveScreenshots() {
    ThemedWindow w;
    w.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));
    w.gpu->setTemp(78);
    w.gpu->setFanRPM(3100);
    w.gpu->setSpeedSlider(40);
    w.gpu->setSpeedDisabled(true);
    w.cpu->setTemp(97);
    w.cpu->setFanRPM(4800);
    w.cpu->setSpeedSlider();
    // New label texts widen their column once the posted relayout has run.
    for (auto* label : w.window.findChildren<QLabel*>())
        QTRY_VERIFY(label->width() >= label->sizeHint().width());
    const QString dir = shotsDir();
    QVERIFY(w.window.grab().save(dir + QStringLiteral("/panels.png")));

    // Tray images side by side, 8x enlarged without smoothing, on DARK_GREY like a dark tray:
    // one and three digits, the widest glyphs and every band on both lines.
    const std::pair<std::optional<int>, std::optional<int>> samples[] = {
        {5, 57},  {57, 77}, {77, 85},  {85, 100},          {100, 105},
        {105, 5}, {99, 94}, {45, 111}, {std::nullopt, 88}, {71, std::nullopt}};
    constexpr int scale = 8;
    constexpr int count = int(std::size(samples));
    QImage sheet(count * (16 + 2) * scale, 16 * scale, QImage::Format_ARGB32);
    sheet.fill(paletteColor(Colors::DARK_GREY));
    QPainter painter(&sheet);
    for (int i = 0; i < count; ++i) {
        QGaugeTrayIcon icon({{{72, 85}, {85, 95}}});
        icon.update(samples[i]);
        painter.drawPixmap(i * (16 + 2) * scale, 0, icon.scaled(16 * scale, 16 * scale));
    }
    painter.end();
    QVERIFY(sheet.save(dir + QStringLiteral("/tray.png")));
}

QTEST_MAIN(TestWidgetsLook)
#include "tst_widgets_look.moc"
