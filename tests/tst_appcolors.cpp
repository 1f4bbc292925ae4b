// SPDX-License-Identifier: GPL-3.0-or-later
#include "AppColors.h"

#include <QRegularExpression>
#include <QTest>

// Pins the palette and the application style sheet to exact values. Each row of palette_data()
// gives one colour as text and as red, green and blue numbers, and palette() holds value() and
// rgb() to them; styleSheet() compares the whole sheet as one string. The metatype declaration
// lets a Colors value pass through the test table, which stores its cells as QVariant-style typed
// data.
Q_DECLARE_METATYPE(Colors)

class TestAppColors : public QObject {
    Q_OBJECT

private slots:
    void palette_data();
    void palette();
    void styleSheet();
};

void TestAppColors::palette_data() {
    QTest::addColumn<Colors>("color");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("r");
    QTest::addColumn<int>("g");
    QTest::addColumn<int>("b");
    QTest::newRow("DARK_GREY") << Colors::DARK_GREY << "#202020" << 32 << 32 << 32;
    QTest::newRow("GREY") << Colors::GREY << "#505050" << 80 << 80 << 80;
    QTest::newRow("WHITE") << Colors::WHITE << "#DDDDDD" << 221 << 221 << 221;
    // The text and the numbers state the same colour twice, so a changed colour needs both edited:
    // 0x34 is 52, 0xa8 is 168 and 0x53 is 83.
    QTest::newRow("GREEN") << Colors::GREEN << "#34a853" << 52 << 168 << 83;
    QTest::newRow("YELLOW") << Colors::YELLOW << "#f1c232" << 241 << 194 << 50;
    QTest::newRow("RED") << Colors::RED << "#f44336" << 244 << 67 << 54;
    QTest::newRow("BLUE") << Colors::BLUE << "#1A6497" << 26 << 100 << 151;
}

void TestAppColors::palette() {
    QFETCH(Colors, color);
    QFETCH(QString, text);
    QFETCH(int, r);
    QFETCH(int, g);
    QFETCH(int, b);
    QCOMPARE(value(color), text); // letter case matters: the text goes verbatim into sheets
    QCOMPARE(rgb(color), (std::array<int, 3>{r, g, b}));
}

void TestAppColors::styleSheet() {
    // Line breaks and indentation carry no meaning; everything else must match.
    const QString sheet = appStyleSheet().simplified();
    // simplified() leaves single spaces between words and none at the ends, so these pieces must
    // join the same way. The order of the rules counts too.
    const QString expected = QStringLiteral(
        "QGauge { border: 1px solid gray; border-radius: 3px; background-color: #505050; } "
        "QGauge::chunk { background-color: #1A6497; } "
        "* { color: #DDDDDD; background-color: #202020; } "
        "QToolTip { background-color: black; color: #DDDDDD; border: 1px solid #202020; "
        "border-radius: 3; } "
        "QComboBox { border: 1px solid gray; border-radius: 3px; padding: 1px 0.6em 1px 3px; } "
        "QComboBox::disabled { color: #505050; }");
    QCOMPARE(sheet, expected);
}

QTEST_MAIN(TestAppColors)
#include "tst_appcolors.moc"
