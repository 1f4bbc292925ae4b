// SPDX-License-Identifier: GPL-3.0-or-later
// The fans' curves in the window: "Curve" beside each panel's slider opens the unit's curve in a
// window made only then; the user's drag on it, with real mouse events, sets the curve through the
// policy: stored, and in Custom its boost for the reading written once.

#include "FanCurveEditor.h"
#include "FanCurvePlot.h"
#include "FanCurveWindow.h"
#include "window_fixture.h"
#include "window_store.h"

#include <QCheckBox>
#include <QSlider>

namespace {

QMap<QString, QString> onDisk() {
    return storeOnDisk(ORVANE_GUI::APP_URL, QStringLiteral("DOVO"));
}

// Drags the plot's point FROM to TO (temperature, boost) as a hand does.
void drag(FanCurvePlot* plot, FanCurve::Point from, FanCurve::Point to) {
    const QPoint start = plot->pixelOf(from), end = plot->pixelOf(to);
    QTest::mousePress(plot, Qt::LeftButton, {}, start);
    QTest::mouseMove(plot, (start + end) / 2);
    QTest::mouseMove(plot, end);
    QTest::mouseRelease(plot, Qt::LeftButton, {}, end);
}

} // namespace

class TestWindowFanCurve : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        if (!storeIsPrivate())
            QSKIP(NO_PRIVATE_STORE);
    }
    void init() { clearStore(); }

    // In Custom on the simulated laptop (GPU at 60 °C): no curve window until "Curve" is
    // clicked; then the GPU's, with its stored curve. Dragging its point 60:40 up to 60:70 makes
    // the fan follow the curve at the drag's end: one write of 70, none while dragging or at the
    // next tick, the slider idle, the curve stored. Unticking the box gives the slider's boost
    // back.
    void aDragSetsTheCurve() {
        replaceStoreOnDisk(ORVANE_GUI::APP_URL, QStringLiteral("DOVO"),
                           {{"app/mode", "Custom"}, {"app/fan/gpu/speed", "50"}});
        WindowFixture f;
        ORVANE_GUI& window = f.build();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto a = f.access();
        QCOMPARE(window.findChildren<FanCurveEditor*>().size(), 0);

        QTest::mouseClick(a.gpu()->findChild<QPushButton*>("curve"), Qt::LeftButton);
        const auto windows = window.findChildren<FanCurveWindow*>();
        QCOMPARE(windows.size(), 1);
        FanCurveWindow* curveWindow = windows.first();
        QVERIFY(QTest::qWaitForWindowExposed(curveWindow));
        // Named as the panel names the unit.
        QCOMPARE(curveWindow->windowTitle(), "Test GPU 42 fan curve");
        FanCurvePlot* plot = curveWindow->editor()->plot();
        QCOMPARE(plot->curve().text(), "40:20,60:40,75:80,85:120");
        auto* follows = curveWindow->findChild<QCheckBox*>();
        QVERIFY(!follows->isChecked());

        f.lines->clear();
        drag(plot, {60, 40}, {60, 70});
        QCOMPARE(f.printedMatching("Set "), QStringList{"Set GPU fan speed to 70: ok"});
        QVERIFY(follows->isChecked());
        QVERIFY(!a.gpu()->findChild<QSlider*>()->isEnabled());
        QVERIFY(a.cpu()->findChild<QSlider*>()->isEnabled());
        a.tick();
        QCOMPARE(f.printedMatching("Set "), QStringList{"Set GPU fan speed to 70: ok"});
        QCOMPARE(onDisk().value("app/fan/gpu/follows"), "curve");
        QCOMPARE(onDisk().value("app/fan/gpu/curve"), "40:20,60:70,75:80,85:120");
        QCOMPARE(a.policy().boostInForce(FanUnit::GPU), std::optional(70));
        // Behind the curve, where the fan ran: on the slider's 50, then on the curve's 70.
        std::vector<FanCurve::Point> cloud = plot->cloud();
        std::sort(cloud.begin(), cloud.end(),
                  [](const auto& a, const auto& b) { return a.boost < b.boost; });
        QCOMPARE(cloud, (std::vector<FanCurve::Point>{{60, 50}, {60, 70}}));

        f.lines->clear();
        QTest::mouseClick(follows, Qt::LeftButton, {}, QPoint(8, follows->height() / 2));
        QCOMPARE(f.printedMatching("Set "), QStringList{"Set GPU fan speed to 50: ok"});
        QVERIFY(a.gpu()->findChild<QSlider*>()->isEnabled());
        a.tick();
        QCOMPARE(onDisk().value("app/fan/gpu/follows"), "slider");
        QCOMPARE(onDisk().value("app/fan/gpu/curve"), "40:20,60:70,75:80,85:120");

        // Closed, it is gone; opened again, made anew with the curve the policy keeps.
        curveWindow->close();
        QTRY_COMPARE(window.findChildren<FanCurveWindow*>().size(), 0);
        QTest::mouseClick(a.gpu()->findChild<QPushButton*>("curve"), Qt::LeftButton);
        QCOMPARE(window.findChild<FanCurveWindow*>()->editor()->curve().text(),
                 "40:20,60:70,75:80,85:120");
    }

    // "Curve" is Custom's, as the slider is.
    void curveIsOfferedInCustomOnly() {
        WindowFixture f;
        f.build();
        auto a = f.access();
        auto* curve = a.cpu()->findChild<QPushButton*>("curve");
        QVERIFY(!curve->isEnabled());
        a.onModeChange(ModeName::Custom);
        QVERIFY(curve->isEnabled());
    }
};

QTEST_MAIN(TestWindowFanCurve)
#include "tst_window_fancurve.moc"
