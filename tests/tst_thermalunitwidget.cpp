// SPDX-License-Identifier: GPL-3.0-or-later
#include "AppColors.h"
#include "QGauge.h"
#include "ThermalUnitWidget.h"

#include <QGridLayout>
#include <QLabel>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <memory>

namespace {

// Checks a thermal panel widget from the outside: its grid, its temperature and fan readouts, and
// a speed slider whose changes reach a stored callback only after a 500 ms settle delay. The tests
// reach the inner widgets by grid position and the delay's timer by type, then drive the panel
// through its setters or simulated keys and read back values, label texts and style sheets. Each
// test builds its own panel, so no state passes between them. Callback tests must let the event
// loop run, since the delay cannot end without it.
enum class Unit { GPU, CPU };

// The window's two panels.
std::unique_ptr<ThermalUnitWidget> makePanel(Unit unit = Unit::GPU,
                                             const QString& title = QStringLiteral("GPU")) {
    // The two units differ in temperature range and colour limits: 0 to 95 with limits 72 and 85
    // here, 0 to 110 with limits 85 and 95 below. Both share the fan range 0 to 5500 and a slider
    // up to 120 with a tick every 20. The expected values in the data tables depend on these
    // numbers.
    if (unit == Unit::GPU)
        return std::make_unique<ThermalUnitWidget>(nullptr, title, std::pair{0, 95},
                                                   std::pair{72, 85}, std::pair{0, 5500},
                                                   std::pair{120, 20});
    return std::make_unique<ThermalUnitWidget>(nullptr, title, std::pair{0, 110}, std::pair{85, 95},
                                               std::pair{0, 5500}, std::pair{120, 20});
}

QGridLayout* grid(ThermalUnitWidget& panel) {
    return qobject_cast<QGridLayout*>(panel.layout());
}

// Gives null both for an empty grid position and for a widget of another type, so a non-null
// result also proves the type. The panel must already have a grid layout, because the result of
// grid() is used unchecked.
template <typename T> T* cell(ThermalUnitWidget& panel, int row, int column) {
    QLayoutItem* item = grid(panel)->itemAtPosition(row, column);
    return item ? qobject_cast<T*>(item->widget()) : nullptr;
}

// These accessors fix the expected grid: row 0 title, row 1 temperature, row 2 fan, row 3 slider,
// with gauges and slider in column 0 and labels in column 1. Moving a widget in the panel means
// changing them too.
QGauge* tempGauge(ThermalUnitWidget& panel) {
    return cell<QGauge>(panel, 1, 0);
}
QLabel* tempLabel(ThermalUnitWidget& panel) {
    return cell<QLabel>(panel, 1, 1);
}
QGauge* fanGauge(ThermalUnitWidget& panel) {
    return cell<QGauge>(panel, 2, 0);
}
QLabel* fanLabel(ThermalUnitWidget& panel) {
    return cell<QLabel>(panel, 2, 1);
}
QSlider* slider(ThermalUnitWidget& panel) {
    return cell<QSlider>(panel, 3, 0);
}
// Finds the timer by type alone, searching the panel's children recursively. A second QTimer
// anywhere below the panel could be returned instead and would make the delay checks unreliable.
QTimer* debounce(ThermalUnitWidget& panel) {
    return panel.findChild<QTimer*>();
}

// Compared with the gauge's whole style sheet as an exact string, so even a change of spacing in
// the widget's rule fails the colour tests.
QString chunkRule(Colors color) {
    return QStringLiteral("QGauge::chunk {background: %1;}").arg(value(color));
}

} // namespace

// Lets QTest keep these types in data table columns and fetch them again. The macro specializes a
// Qt template, so it has to stand at global scope, outside the anonymous namespace.
Q_DECLARE_METATYPE(Unit)
Q_DECLARE_METATYPE(Colors)
Q_DECLARE_METATYPE(std::optional<int>)

class TestThermalUnitWidget : public QObject {
    Q_OBJECT

private slots:
    void layout();
    // QTest pairs a slot with the one of the same name plus _data and runs the test once for each
    // row, so the two names must stay in step.
    void titleAlignment_data();
    void titleAlignment();
    void beforeFirstReading();
    void temperatureBands_data();
    void temperatureBands();
    void secondLimitAtMaximum();
    void fanPinned();
    void setSpeedSlider_data();
    void setSpeedSlider();
    void burstOfKeyPressesGivesOneCallback();
    void burstOfSetsGivesOneCallback();
    void unchangedValueStartsNothing();
    void disabledSliderStillSettles();
    void shownSpeedStartsNothing();
};

void TestThermalUnitWidget::layout() {
    auto panel = makePanel();
    QGridLayout* g = grid(*panel);
    QVERIFY(g);
    QVERIFY(tempGauge(*panel) && fanGauge(*panel) && tempLabel(*panel) && fanLabel(*panel));
    QCOMPARE(cell<QLabel>(*panel, 3, 1)->text(), QStringLiteral("Fan Speed"));
    QCOMPARE(g->columnStretch(0), 1);
    QCOMPARE(g->columnStretch(1), 0);
    for (int row = 1; row <= 3; ++row) {
        QCOMPARE(g->itemAtPosition(row, 0)->alignment(), Qt::AlignTop);
        QCOMPARE(g->itemAtPosition(row, 1)->alignment(), Qt::AlignLeft);
    }
    QVERIFY(!tempGauge(*panel)->isTextVisible());
    QVERIFY(!fanGauge(*panel)->isTextVisible());
    QCOMPARE(fanGauge(*panel)->maximum(), 5500);

    QSlider* s = slider(*panel);
    QCOMPARE(s->orientation(), Qt::Horizontal);
    QCOMPARE(s->minimum(), 0);
    QCOMPARE(s->maximum(), 120);
    QCOMPARE(s->tickInterval(), 20);
    QCOMPARE(s->tickPosition(), QSlider::TicksBelow);
    // With tracking on, the slider reports values while it is still being dragged, so one drag can
    // bring many changes for the delay to merge.
    QVERIFY(s->hasTracking());
    QCOMPARE(s->value(), 0);

    QTimer* timer = debounce(*panel);
    QVERIFY(timer);
    QCOMPARE(timer->interval(), 500);
    QVERIFY(timer->isSingleShot());
    // Building the panel and setting the slider's range must not count as a change of speed.
    QVERIFY(!timer->isActive());

    // Disabling affects the slider alone.
    panel->setSpeedDisabled(true);
    QVERIFY(!s->isEnabled());
    QVERIFY(tempGauge(*panel)->isEnabled() && fanGauge(*panel)->isEnabled());
    panel->setSpeedDisabled(false);
    QVERIFY(s->isEnabled());
}

// The rows of 9 and 10 characters pin the switch: up to 9 the title is centred, from 10 on it is
// left-aligned.
void TestThermalUnitWidget::titleAlignment_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<Qt::Alignment>("alignment");
    QTest::newRow("3 chars") << "GPU" << Qt::Alignment(Qt::AlignCenter);
    QTest::newRow("9 chars") << "123456789" << Qt::Alignment(Qt::AlignCenter);
    QTest::newRow("10 chars") << "1234567890" << Qt::Alignment(Qt::AlignLeft);
    QTest::newRow("hardware name")
        << "Intel(R) Core(TM) i7-10750H CPU @ 2.60GHz" << Qt::Alignment(Qt::AlignLeft);
}

void TestThermalUnitWidget::titleAlignment() {
    QFETCH(QString, title);
    QFETCH(Qt::Alignment, alignment);
    auto panel = makePanel(Unit::CPU, title);
    QLayoutItem* item = grid(*panel)->itemAtPosition(0, 0);
    // The grid returns the same item for every cell it covers, so equal pointers prove the span.
    QCOMPARE(item, grid(*panel)->itemAtPosition(0, 1)); // spans both columns
    QCOMPARE(item->alignment(), alignment);
    auto* label = qobject_cast<QLabel*>(item->widget());
    QCOMPARE(label->text(), title);
    QCOMPARE(label->toolTip(), QStringLiteral("Triple left-click and Crtl+C to copy"));
    QCOMPARE(label->textInteractionFlags(), Qt::TextSelectableByMouse);
}

void TestThermalUnitWidget::beforeFirstReading() {
    auto panel = makePanel();
    QVERIFY(tempLabel(*panel)->text().isEmpty());
    QVERIFY(fanLabel(*panel)->text().isEmpty());
    // One below the gauge's minimum of 0, which keeps "no reading yet" distinct from a reading of
    // 0.
    QCOMPARE(panel->getTemp(), -1);
    QCOMPARE(tempGauge(*panel)->styleSheet(), chunkRule(Colors::GREEN));
    QVERIFY(fanGauge(*panel)->styleSheet().isEmpty()); // BLUE from the window's sheet
}

// Each limit belongs to the band above it: on the GPU 71 is green, 72 yellow, 84 yellow and 85
// red. Rows outside the range, such as -5 and 120, expect the bar at 0 and 95 while the colour is
// still that of the nearest band.
void TestThermalUnitWidget::temperatureBands_data() {
    QTest::addColumn<Unit>("unit");
    QTest::addColumn<int>("reading");
    QTest::addColumn<int>("shown");
    QTest::addColumn<Colors>("color");
    QTest::newRow("GPU -5") << Unit::GPU << -5 << 0 << Colors::GREEN;
    QTest::newRow("GPU 71") << Unit::GPU << 71 << 71 << Colors::GREEN;
    QTest::newRow("GPU 72") << Unit::GPU << 72 << 72 << Colors::YELLOW;
    QTest::newRow("GPU 84") << Unit::GPU << 84 << 84 << Colors::YELLOW;
    QTest::newRow("GPU 85") << Unit::GPU << 85 << 85 << Colors::RED;
    QTest::newRow("GPU 95") << Unit::GPU << 95 << 95 << Colors::RED;
    QTest::newRow("GPU 120") << Unit::GPU << 120 << 95 << Colors::RED;
    QTest::newRow("CPU 84") << Unit::CPU << 84 << 84 << Colors::GREEN;
    QTest::newRow("CPU 85") << Unit::CPU << 85 << 85 << Colors::YELLOW;
    QTest::newRow("CPU 94") << Unit::CPU << 94 << 94 << Colors::YELLOW;
    QTest::newRow("CPU 95") << Unit::CPU << 95 << 95 << Colors::RED;
    QTest::newRow("CPU 110") << Unit::CPU << 110 << 110 << Colors::RED;
    QTest::newRow("CPU 130") << Unit::CPU << 130 << 110 << Colors::RED;
}

void TestThermalUnitWidget::temperatureBands() {
    QFETCH(Unit, unit);
    QFETCH(int, reading);
    QFETCH(int, shown);
    QFETCH(Colors, color);
    auto panel = makePanel(unit);
    panel->setTemp(reading);
    QCOMPARE(panel->getTemp(), shown); // the bar is pinned, the label shows the reading
    QCOMPARE(tempLabel(*panel)->text(), QString::number(reading) + QStringLiteral(" \u00B0C"));
    QCOMPARE(tempGauge(*panel)->styleSheet(), chunkRule(color));
}

// When the second limit equals the top of the range, the scheme holds two entries instead of three
// and yellow drops out: 71 is green and 72 is already red, where the usual GPU panel shows yellow.
void TestThermalUnitWidget::secondLimitAtMaximum() {
    ThermalUnitWidget panel(nullptr, QStringLiteral("GPU"), {0, 95}, std::pair{72, 95}, {0, 5500},
                            {120, 20});
    QCOMPARE(tempGauge(panel)->colorScheme()->entries().size(), std::size_t(2));
    const std::pair<int, Colors> cases[] = {
        {71, Colors::GREEN}, {72, Colors::RED}, {94, Colors::RED}, {95, Colors::RED}};
    for (const auto& [reading, color] : cases) {
        panel.setTemp(reading);
        QCOMPARE(tempGauge(panel)->styleSheet(), chunkRule(color));
    }
}

void TestThermalUnitWidget::fanPinned() {
    auto panel = makePanel();
    panel->setFanRPM(2300);
    QCOMPARE(fanLabel(*panel)->text(), QStringLiteral("2300 RPM"));
    // The hwmon ABI's fanN_input is whatever the driver reports, 65535 included.
    panel->setFanRPM(65535);
    QCOMPARE(fanGauge(*panel)->value(), 5500);
    QCOMPARE(fanLabel(*panel)->text(), QStringLiteral("65535 RPM"));
    // Even pinned at its maximum, the fan gauge gets no colour rule of its own, unlike the
    // temperature gauge.
    QVERIFY(fanGauge(*panel)->styleSheet().isEmpty());
}

void TestThermalUnitWidget::setSpeedSlider_data() {
    QTest::addColumn<std::optional<int>>("input");
    QTest::addColumn<int>("expected");
    // An empty optional selects the middle of the range, 60 for 0 to 120. Given values are clamped
    // to the range instead.
    QTest::newRow("no value: middle") << std::optional<int>() << 60;
    QTest::newRow("above max") << std::optional<int>(150) << 120;
    QTest::newRow("below min") << std::optional<int>(-10) << 0;
    QTest::newRow("inside") << std::optional<int>(35) << 35;
}

void TestThermalUnitWidget::setSpeedSlider() {
    QFETCH(std::optional<int>, input);
    QFETCH(int, expected);
    auto panel = makePanel();
    panel->setSpeedSlider(input);
    QCOMPARE(panel->getSpeedSlider(), expected);
}

void TestThermalUnitWidget::burstOfKeyPressesGivesOneCallback() {
    auto panel = makePanel();
    QSlider* s = slider(*panel);
    int calls = 0;
    // Starts at a value the slider cannot take, so a callback that never ran cannot pass for one
    // that saw 0.
    int seen = -1;
    panel->speedSliderChanged([&] {
        ++calls;
        seen = panel->getSpeedSlider();
    });

    // Eight key presses at least 100 ms apart, 700 ms or more in all: longer than the settle
    // delay, so a delay that did not restart on each change would fire inside the burst.
    QTimer* timer = debounce(*panel);
    constexpr int presses = 8;
    int pressed = 0;
    int callsDuringBurst = 0;
    for (; pressed < presses; ++pressed) {
        if (pressed > 0)
            QVERIFY(QTest::qWaitFor([&] { return timer->remainingTime() <= 400; }, 5000));
        // Adds up the calls made before each press. Because calls never goes down, one early
        // callback leaves the sum above zero even if later presses behave.
        callsDuringBurst += calls;
        QTest::keyClick(s, Qt::Key_Right);
        // The wait above let the remaining time fall to 400 ms or less, so more than 400 here
        // proves a restart. For the first press it proves a start, as an idle timer reports -1.
        QVERIFY2(timer->remainingTime() > 400, "the change did not restart the full delay");
    }
    QVERIFY(QTest::qWaitFor([&] { return calls > 0; }, 5000));
    QCOMPARE(pressed, presses);
    QCOMPARE(callsDuringBurst, 0);
    QCOMPARE(calls, 1);
    // Each press moves the slider by one step from 0, so eight presses end at 8.
    QCOMPARE(seen, presses); // the callback sees the final value
    QCOMPARE(panel->getSpeedSlider(), presses);
    QVERIFY(!debounce(*panel)->isActive()); // nothing left that could call again
}

void TestThermalUnitWidget::burstOfSetsGivesOneCallback() {
    auto panel = makePanel();
    int calls = 0;
    panel->speedSliderChanged([&] { ++calls; });
    // The first value, 0, is the one the slider already has; the other twelve are changes. The
    // loop never returns to the event loop, so the check after it shows that the setter does not
    // call back directly.
    for (int speed = 0; speed <= 120; speed += 10)
        panel->setSpeedSlider(speed);
    QCOMPARE(calls, 0);
    QVERIFY(QTest::qWaitFor([&] { return calls > 0; }, 5000));
    QCOMPARE(calls, 1);
    QCOMPARE(panel->getSpeedSlider(), 120);
    QVERIFY(!debounce(*panel)->isActive());

    // A replaced callback is the only one that runs.
    int replacedCalls = 0;
    panel->speedSliderChanged([&] { ++replacedCalls; });
    // With no argument the slider goes from 120 to the middle, a real change that starts the delay
    // again.
    panel->setSpeedSlider(); // 60
    QVERIFY(QTest::qWaitFor([&] { return replacedCalls > 0; }, 5000));
    QCOMPARE(calls, 1);
    QCOMPARE(replacedCalls, 1);
}

void TestThermalUnitWidget::unchangedValueStartsNothing() {
    auto panel = makePanel();
    // Changes before a callback is stored still run the delay; its end does nothing.
    panel->setSpeedSlider(40);
    QVERIFY(debounce(*panel)->isActive());
    // The delay has to run out before a callback is stored, or the change to 40 would be counted
    // below.
    QVERIFY(QTest::qWaitFor([&] { return !debounce(*panel)->isActive(); }, 5000));

    int calls = 0;
    panel->speedSliderChanged([&] { ++calls; });
    panel->setSpeedSlider(40);
    panel->setSpeedSlider(400); // pins to 120...
    QVERIFY(QTest::qWaitFor([&] { return calls == 1; }, 5000));
    panel->setSpeedSlider(120); // ...so these are the value it already has
    panel->setSpeedSlider(999);
    // Both 120 and 999 end at the current 120, so the idle timer shows that the comparison is made
    // on the clamped value.
    QVERIFY(!debounce(*panel)->isActive());
    QCOMPARE(calls, 1);
}

void TestThermalUnitWidget::shownSpeedStartsNothing() {
    auto panel = makePanel();
    int calls = 0;
    panel->speedSliderChanged([&] { ++calls; });
    // A boost chosen elsewhere is shown, pinned, and not handed back to the callback.
    panel->showSpeed(400);
    QCOMPARE(panel->getSpeedSlider(), 120);
    // The same 400 given to setSpeedSlider does start the delay; showSpeed moves the slider
    // without it.
    QVERIFY(!debounce(*panel)->isActive());
    // The user's next change still settles into one callback.
    QTest::keyClick(slider(*panel), Qt::Key_Left);
    QVERIFY(QTest::qWaitFor([&] { return calls == 1; }, 5000));
    // One step down from the pinned 120, so the key press acted on the shown speed.
    QCOMPARE(panel->getSpeedSlider(), 119);
}

void TestThermalUnitWidget::disabledSliderStillSettles() {
    auto panel = makePanel();
    int calls = 0;
    panel->speedSliderChanged([&] { ++calls; });
    panel->setSpeedDisabled(true);
    QTest::keyClick(slider(*panel), Qt::Key_Right);
    QCOMPARE(panel->getSpeedSlider(), 0); // the user cannot move it
    // Disabling blocks only the user's input: a speed set from code still moves the slider and
    // reaches the callback after the delay.
    panel->setSpeedSlider(80);
    QCOMPARE(panel->getSpeedSlider(), 80);
    QVERIFY(QTest::qWaitFor([&] { return calls == 1; }, 5000));
}

// Supplies a main() that creates the application object the widgets need before the test slots
// run.
QTEST_MAIN(TestThermalUnitWidget)
#include "tst_thermalunitwidget.moc"
