// SPDX-License-Identifier: GPL-3.0-or-later
// The tray tool-tip's fan speeds: rounded so that a fan's usual drift leaves the text alone,
// yet never further from the reading than the kept margin, and a stopped fan told apart from a
// turning one.
#include "TrayToolTip.h"

#include <QTest>

Q_DECLARE_METATYPE(std::optional<int>)

class TestTrayToolTip : public QObject {
    Q_OBJECT

private slots:
    void shownSpeed_data() {
        QTest::addColumn<std::optional<int>>("shown");
        QTest::addColumn<int>("reading");
        QTest::addColumn<int>("expected");
        const std::optional<int> none;
        QTest::newRow("first reading, down") << none << 3449 << 3400;
        QTest::newRow("first reading, half way up") << none << 3450 << 3500;
        QTest::newRow("drift up, kept") << std::optional(3400) << 3475 << 3400;
        QTest::newRow("drift down, kept") << std::optional(3400) << 3325 << 3400;
        QTest::newRow("beyond the margin up") << std::optional(3400) << 3476 << 3500;
        QTest::newRow("beyond the margin down") << std::optional(3400) << 3324 << 3300;
        QTest::newRow("a large jump") << std::optional(3400) << 5012 << 5000;
        QTest::newRow("stopped") << std::optional(3400) << 0 << 0;
        QTest::newRow("stopped at first") << none << 0 << 0;
        QTest::newRow("starting to turn") << std::optional(0) << 40 << 100;
        QTest::newRow("slow, never shown as stopped") << none << 30 << 100;
    }
    void shownSpeed() {
        QFETCH(std::optional<int>, shown);
        QFETCH(int, reading);
        QFETCH(int, expected);
        QCOMPARE(toolTipRpm(shown, reading), expected);
        // True as far as it goes: never further from the reading than the margin.
        QVERIFY(std::abs(expected - reading) <= TOOL_TIP_RPM_KEEP);
    }

    // Across ticks: each fan keeps its own shown speed, an unread speed starts afresh, and the
    // text is reported as changed only when it is.
    void textAcrossTicks() {
        TrayToolTip tip;
        const auto tick = [&](std::optional<int> gpu, std::optional<int> cpu) {
            return tip.update(
                {{QStringLiteral("GPU"), 1, 60, gpu}, {QStringLiteral("CPU"), 0, 55, cpu}}, 2,
                QStringLiteral("Balanced"));
        };
        QVERIFY(tick(3431, 0));
        QCOMPARE(
            tip.text(),
            QStringLiteral("GPU 60 \u00B0C, \u22483400 RPM / CPU 55 \u00B0C, 0 RPM / Balanced"));
        QVERIFY(!tick(3470, 0));
        QVERIFY(tick(3470, 2210));
        QCOMPARE(tip.text(),
                 QStringLiteral(
                     "GPU 60 \u00B0C, \u22483400 RPM / CPU 55 \u00B0C, \u22482200 RPM / Balanced"));
        QVERIFY(tick(std::nullopt, 2210));
        QCOMPARE(
            tip.text(),
            QStringLiteral("GPU 60 \u00B0C, fan n/a / CPU 55 \u00B0C, \u22482200 RPM / Balanced"));
        // Read again: rounded from the new reading, not kept from before the gap.
        QVERIFY(tick(3460, 2210));
        QCOMPARE(tip.text(),
                 QStringLiteral(
                     "GPU 60 \u00B0C, \u22483500 RPM / CPU 55 \u00B0C, \u22482200 RPM / Balanced"));
    }

    // The text is made again only when what it shows changed: each thing it shows, changed
    // alone after a first tick, still reaches the text.
    void eachShownValueChangesTheText_data() {
        QTest::addColumn<int>("gpuTemp");
        QTest::addColumn<std::optional<int>>("cpuTemp");
        QTest::addColumn<int>("gpuRpm");
        QTest::addColumn<std::size_t>("fanCount");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("text");
        const QString balanced = QStringLiteral("Balanced");
        QTest::newRow("a temperature")
            << 61 << std::optional(55) << 3400 << std::size_t{2} << balanced
            << QStringLiteral("GPU 61 \u00B0C, \u22483400 RPM / CPU 55 \u00B0C, 0 RPM / Balanced");
        QTest::newRow("a temperature no longer read")
            << 60 << std::optional<int>() << 3400 << std::size_t{2} << balanced
            << QStringLiteral("GPU 60 \u00B0C, \u22483400 RPM / CPU n/a, 0 RPM / Balanced");
        QTest::newRow("a speed beyond the margin")
            << 60 << std::optional(55) << 3500 << std::size_t{2} << balanced
            << QStringLiteral("GPU 60 \u00B0C, \u22483500 RPM / CPU 55 \u00B0C, 0 RPM / Balanced");
        QTest::newRow("the mode")
            << 60 << std::optional(55) << 3400 << std::size_t{2} << QStringLiteral("G mode")
            << QStringLiteral("GPU 60 \u00B0C, \u22483400 RPM / CPU 55 \u00B0C, 0 RPM / G mode");
        QTest::newRow("a unit the machine no longer has")
            << 60 << std::optional(55) << 3400 << std::size_t{1} << balanced
            << QStringLiteral("CPU 55 \u00B0C, 0 RPM / Balanced");
    }
    void eachShownValueChangesTheText() {
        QFETCH(int, gpuTemp);
        QFETCH(std::optional<int>, cpuTemp);
        QFETCH(int, gpuRpm);
        QFETCH(std::size_t, fanCount);
        QFETCH(QString, mode);
        QFETCH(QString, text);
        TrayToolTip tip;
        QVERIFY(
            tip.update({{QStringLiteral("GPU"), 1, 60, 3400}, {QStringLiteral("CPU"), 0, 55, 0}}, 2,
                       QStringLiteral("Balanced")));
        QVERIFY(tip.update(
            {{QStringLiteral("GPU"), 1, gpuTemp, gpuRpm}, {QStringLiteral("CPU"), 0, cpuTemp, 0}},
            fanCount, mode));
        QCOMPARE(tip.text(), text);
    }
};

QTEST_GUILESS_MAIN(TestTrayToolTip)
#include "tst_traytooltip.moc"
