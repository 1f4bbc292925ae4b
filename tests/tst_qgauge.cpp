// SPDX-License-Identifier: GPL-3.0-or-later
#include "QGauge.h"

#include <QSignalSpy>
#include <QTest>
#include <memory>

using Entries = QList<std::pair<int, QString>>;

namespace {

const QString GREEN = QStringLiteral("#34a853");
const QString YELLOW = QStringLiteral("#f1c232");
const QString RED = QStringLiteral("#f44336");

// Gives the complete style sheet text the tests expect on the gauge, so spacing and the semicolon
// count: GREEN yields "QGauge::chunk {background: #34a853;}". The comparisons are on whole
// strings, which also shows that no older rule is left beside the new one.
QString chunkRule(const QString& color) {
    return QStringLiteral("QGauge::chunk {background: %1;}").arg(color);
}

// Exposes how many slots listen to valueChanged, to show the refresh is connected once.
class ProbeGauge : public QGauge {
public:
    // QObject::receivers() is protected, hence the subclass. It counts connections by signature,
    // so the text inside SIGNAL() must match the signal's parameter types.
    int valueChangedReceivers() const { return receivers(SIGNAL(valueChanged(int))); }
};

// The range is set before any value or scheme. With a minimum of 0, a progress bar that has no
// value yet reports -1, which colorWalk relies on.
std::unique_ptr<ProbeGauge> makeGauge(int min = 0, int max = 95) {
    auto gauge = std::make_unique<ProbeGauge>();
    gauge->setRange(min, max);
    return gauge;
}

} // namespace

// Qt Test runs the private slots in turn and feeds each one the rows of its _data namesake. Every
// test builds its own gauge, so no value, scheme or label carries over.
class TestQGauge : public QObject {
    Q_OBJECT

private slots:
    void identity();
    void pinning_data();
    void pinning();
    void equalValueChangesNothing();
    void colorWalk_data();
    void colorWalk();
    void limitInsertedTwice();
    void emptySchemeStopsRecolouring();
    void label();
    void oneConnection();
};

void TestQGauge::identity() {
    QGauge gauge;
    // The style sheet selects the gauge by these names.
    QCOMPARE(gauge.metaObject()->className(), "QGauge");
    QCOMPARE(gauge.objectName(), QStringLiteral("QGauge"));
    QVERIFY(gauge.styleSheet().isEmpty());
}

// QProgressBar by itself ignores a value outside its range, so 120 would leave a fresh bar at -1;
// the gauge has to move it to the nearest end, 95.
void TestQGauge::pinning_data() {
    QTest::addColumn<int>("input");
    QTest::addColumn<int>("shown");
    QTest::newRow("above max") << 120 << 95;
    QTest::newRow("below min") << -5 << 0;
    QTest::newRow("max") << 95 << 95;
    QTest::newRow("min") << 0 << 0;
    QTest::newRow("inside") << 45 << 45;
}

void TestQGauge::pinning() {
    QFETCH(int, input);
    QFETCH(int, shown);
    auto gauge = makeGauge();
    gauge->setFormat(QStringLiteral("%v"));
    // Created before the value is set, so its text can only come from the refresh that follows the
    // change.
    QLabel* label = gauge->createLabel();
    gauge->setValue(input);
    QCOMPARE(gauge->value(), shown);
    QCOMPARE(label->text(), QString::number(shown));
}

void TestQGauge::equalValueChangesNothing() {
    auto gauge = makeGauge();
    gauge->setColorScheme({{72, GREEN}, {85, YELLOW}, {95, RED}});
    QLabel* label = gauge->createLabel();
    gauge->setValue(95);
    // Attached after the first setValue, so it counts only signals from the repeated values.
    QSignalSpy spy(gauge.get(), &QProgressBar::valueChanged);
    label->setText(QStringLiteral("marker")); // a refresh would overwrite it
    gauge->setValue(95);
    gauge->setValue(200); // pins to the value it already has
    QCOMPARE(spy.count(), 0);
    QCOMPARE(label->text(), QStringLiteral("marker"));
    QCOMPARE(gauge->styleSheet(), chunkRule(RED));
}

// The colour is that of the first entry whose limit is strictly above the value. At 72 the limit
// 72 no longer applies and 85 is the next one above, hence YELLOW; at 95 nothing is above, so the
// last entry gives RED.
void TestQGauge::colorWalk_data() {
    QTest::addColumn<Entries>("scheme");
    QTest::addColumn<int>("input");
    QTest::addColumn<QString>("color");
    const Entries ascending{{72, GREEN}, {85, YELLOW}, {95, RED}};
    QTest::newRow("no value yet") << ascending << -1 << GREEN;
    QTest::newRow("71") << ascending << 71 << GREEN;
    QTest::newRow("72") << ascending << 72 << YELLOW;
    QTest::newRow("84") << ascending << 84 << YELLOW;
    QTest::newRow("85") << ascending << 85 << RED;
    QTest::newRow("95") << ascending << 95 << RED;
    // Walked in insertion order, not sorted.
    const Entries unordered{{85, YELLOW}, {72, GREEN}};
    QTest::newRow("unordered 50") << unordered << 50 << YELLOW;
    QTest::newRow("unordered 80") << unordered << 80 << YELLOW;
    QTest::newRow("unordered 90") << unordered << 90 << GREEN;
    // No limit above the value: the last entry's colour.
    QTest::newRow("past every limit") << Entries{{30, GREEN}, {60, YELLOW}} << 90 << YELLOW;
}

void TestQGauge::colorWalk() {
    QFETCH(Entries, scheme);
    QFETCH(int, input);
    QFETCH(QString, color);
    auto gauge = makeGauge();
    QGauge::ColorScheme colorScheme;
    for (const auto& [limit, entryColor] : scheme)
        colorScheme.insert(limit, entryColor);
    gauge->setColorScheme(colorScheme); // before any value: the no-value state is -1
    // A row with -1 stands for a gauge never given a value. Passing -1 to setValue would pin it to
    // 0 and lose that state.
    if (input >= 0)
        gauge->setValue(input);
    QCOMPARE(gauge->value(), input);
    QCOMPARE(gauge->styleSheet(), chunkRule(color));
}

void TestQGauge::limitInsertedTwice() {
    // A repeated limit replaces the colour of its entry instead of adding a second one. Were both
    // kept, the walk would stop at the first 95 and a value of 72 would show YELLOW, not RED.
    const QGauge::ColorScheme scheme{{72, GREEN}, {95, YELLOW}, {95, RED}};
    const std::vector<QGauge::ColorScheme::Entry> expected{{72, GREEN}, {95, RED}};
    QCOMPARE(scheme.entries(), expected);

    // The first insertion keeps its place even when a later limit came in between.
    const QGauge::ColorScheme reinserted{{85, YELLOW}, {72, GREEN}, {85, RED}};
    const std::vector<QGauge::ColorScheme::Entry> expected2{{85, RED}, {72, GREEN}};
    QCOMPARE(reinserted.entries(), expected2);

    auto gauge = makeGauge();
    gauge->setColorScheme(scheme);
    gauge->setValue(71);
    QCOMPARE(gauge->styleSheet(), chunkRule(GREEN));
    gauge->setValue(72);
    QCOMPARE(gauge->styleSheet(), chunkRule(RED));
}

void TestQGauge::emptySchemeStopsRecolouring() {
    auto gauge = makeGauge();
    gauge->setValue(90);
    QVERIFY(gauge->styleSheet().isEmpty()); // no scheme: the window's sheet colours the chunk
    gauge->setColorScheme({{72, GREEN}, {85, YELLOW}, {95, RED}});
    QCOMPARE(gauge->styleSheet(), chunkRule(RED)); // recoloured at once
    // The value is still 90, above the only limit of 50, so the last entry's colour applies.
    gauge->setColorScheme({{50, YELLOW}});
    QCOMPARE(gauge->styleSheet(), chunkRule(YELLOW)); // replaced, recoloured at once
    gauge->setColorScheme({});
    gauge->setValue(10);
    QCOMPARE(gauge->styleSheet(), chunkRule(YELLOW)); // last rule stays
}

void TestQGauge::label() {
    auto gauge = makeGauge();
    gauge->setFormat(QStringLiteral("%v \u00B0C"));
    QLabel* label = gauge->createLabel();
    QVERIFY(label->text().isEmpty()); // no value yet
    QVERIFY(!label->parent());
    // Asking again returns the same label, so there is one text to keep up to date.
    QCOMPARE(gauge->createLabel(), label);
    gauge->setValue(45);
    QCOMPARE(label->text(), QStringLiteral("45 \u00B0C"));

    // A label created after a value exists shows it at once.
    auto later = makeGauge(0, 5500);
    later->setFormat(QStringLiteral("%v RPM"));
    // Pinned to 5500 first; the label formats the stored value, not the one passed in.
    later->setValue(6000);
    QCOMPARE(later->createLabel()->text(), QStringLiteral("5500 RPM"));
}

// The label and the colour scheme share one refresh connection, whichever is set up first and
// however often. A second connection would repeat the refresh on each change.
void TestQGauge::oneConnection() {
    auto gauge = makeGauge();
    QCOMPARE(gauge->valueChangedReceivers(), 0);
    gauge->createLabel();
    gauge->createLabel();
    gauge->setColorScheme({{72, GREEN}});
    gauge->setColorScheme({{72, GREEN}, {85, RED}});
    QCOMPARE(gauge->valueChangedReceivers(), 1);
}

// The gauge is a widget and needs a QApplication, which QTEST_MAIN creates here; the guiless
// variant would not.
QTEST_MAIN(TestQGauge)
#include "tst_qgauge.moc"
