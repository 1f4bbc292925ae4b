// SPDX-License-Identifier: GPL-3.0-or-later
// One fan following its curve, tick by tick, on a clock the test gives: the rise at once, the
// fall held back by the hysteresis and the response time, at the curve's ends as between, an
// absent reading, and the curve applied again.
#include "FanCurveControl.h"

#include <QTest>

namespace {

// One tick: the monotonic time, the reading (-1: none) and an optional action just before it:
// "again" applies the curve again, "curve TEXT" sets a new one.
struct Step {
    double t;
    int temperature;
    QString before = {};
};
using Trace = QList<Step>;

// The curve of the traces: 40:20, 60:40, 75:80, 85:120.
const QString CURVE = QStringLiteral("40:20,60:40,75:80,85:120");

// Runs a trace; each tick gives its boost, "*" when it asks for a write and "?" when it tells
// that the reading is lost, the ticks apart by spaces.
QString run(const Trace& trace, int hysteresis, int response) {
    FanCurveControl control(*FanCurve::parse(CURVE), hysteresis, response);
    QStringList ticks;
    for (const Step& step : trace) {
        if (step.before == QLatin1String("again"))
            control.applyAgain();
        else if (step.before.startsWith(QLatin1String("curve ")))
            control.setCurve(*FanCurve::parse(step.before.mid(6)));
        const FanCurveControl::Step out = control.tick(
            step.temperature < 0 ? std::nullopt : std::optional<int>(step.temperature), step.t);
        ticks.append(QString::number(out.boost) + (out.needsWrite ? "*" : "") +
                     (out.readingLost ? "?" : ""));
        if (control.boost() != out.boost)
            return QStringLiteral("boost() differs from the tick's at %1").arg(step.t);
    }
    return ticks.join(u' ');
}

} // namespace

class TestFanCurveControl : public QObject {
    Q_OBJECT

private slots:
    void traces_data() {
        QTest::addColumn<Trace>("trace");
        QTest::addColumn<int>("hysteresis");
        QTest::addColumn<int>("response");
        QTest::addColumn<QString>("boosts");
        const int h = FanCurveControl::DEFAULT_HYSTERESIS;
        const int r = FanCurveControl::DEFAULT_RESPONSE;

        QTest::newRow("the first reading sets the curve's boost at once")
            << Trace{{0, 50}, {1, 50}} << h << r << "30* 30";
        QTest::newRow("a rise is at once, however small")
            << Trace{{0, 50}, {1, 51}, {2, 60}, {3, 90}} << h << r << "30* 31* 40* 120*";
        QTest::newRow("a fall by less than the hysteresis holds the boost for good")
            << Trace{{0, 60}, {1, 58}, {10, 58}, {100, 58}} << h << r << "40* 40 40 40";
        QTest::newRow("a fall that does not last the response time holds the boost")
            << Trace{{0, 60}, {1, 57}, {5.9, 57}, {6, 58}, {6.5, 57}, {11.4, 57}} << h << r
            << "40* 40 40 40 40 40";
        QTest::newRow("a fall that lasts the response time takes the curve's boost then")
            << Trace{{0, 60}, {1, 57}, {5.9, 57}, {6, 57}, {7, 57}} << h << r << "40* 40 40 37* 37";
        QTest::newRow("a fall goes to the reading of the tick it ends on")
            << Trace{{0, 70}, {1, 60}, {3, 55}, {6, 50}} << h << r << "67* 67 67 30*";
        QTest::newRow("the next fall counts from where the last one set the boost")
            << Trace{{0, 60}, {1, 57}, {6, 57}, {7, 55}, {20, 55}, {21, 54}, {26, 54}} << h << r
            << "40* 40 37* 37 37 37 34*";
        QTest::newRow("a rise during a waiting fall ends the wait")
            << Trace{{0, 60}, {1, 57}, {3, 62}, {6, 57}, {7, 57}, {8, 59}} << h << r
            << "40* 40 45* 45 45 45";
        // The ends of the curve: the fall from its flat parts waits like any other.
        QTest::newRow("below the lowest point the boost is flat and nothing falls")
            << Trace{{0, 30}, {1, 10}, {60, 10}} << h << r << "20* 20 20";
        QTest::newRow("into the flat below the lowest point, by less than the hysteresis")
            << Trace{{0, 41}, {1, 39}, {30, 39}} << h << r << "21* 21 21";
        QTest::newRow("into the flat below the lowest point, for the response time")
            << Trace{{0, 41}, {1, 38}, {5, 38}, {6, 38}} << h << r << "21* 21 21 20*";
        QTest::newRow("from the highest point, by less than the hysteresis")
            << Trace{{0, 85}, {1, 83}, {30, 83}} << h << r << "120* 120 120";
        QTest::newRow("from the highest point, for the response time")
            << Trace{{0, 85}, {1, 82}, {5, 82}, {6, 82}} << h << r << "120* 120 120 108*";
        QTest::newRow("from beyond the highest point, from where the boost was set")
            << Trace{{0, 95}, {1, 86}, {2, 84}, {6, 84}, {7, 84}} << h << r
            << "120* 120 120 120 116*";
        // The ranges' ends.
        QTest::newRow("no hysteresis and no response time: the curve itself")
            << Trace{{0, 60}, {1, 59}, {2, 50}} << 0 << 0 << "40* 39* 30*";
        QTest::newRow("the widest hysteresis and the longest response time")
            << Trace{{0, 60}, {1, 51}, {2, 50}, {31, 50}, {32, 50}} << 10 << 30
            << "40* 40 40 40 30*";
        // Without a reading.
        QTest::newRow("an absent reading keeps the boost and is told once")
            << Trace{{0, 60}, {1, -1}, {2, -1}, {3, -1}, {4, 60}} << h << r << "40* 40? 40 40 40";
        QTest::newRow("a reading lost again is told again")
            << Trace{{0, 60}, {1, -1}, {2, 60}, {3, -1}} << h << r << "40* 40? 40 40?";
        QTest::newRow("an absent reading restarts a waiting fall")
            << Trace{{0, 60}, {1, 55}, {4, -1}, {5, 55}, {9, 55}, {10, 55}} << h << r
            << "40* 40 40? 40 40 35*";
        QTest::newRow("a reading back after a fall keeps the hysteresis")
            << Trace{{0, 60}, {1, -1}, {2, 58}, {3, 56}, {8, 56}} << h << r << "40* 40? 40 40 36*";
        QTest::newRow("without any reading the highest boost, until the first reading")
            << Trace{{0, -1}, {1, -1}, {2, 50}} << h << r << "120*? 120 30*";
        // Applied again: the curve's boost for the reading, at once, and written.
        QTest::newRow("applied again during a held fall: the curve's boost at once")
            << Trace{{0, 60}, {1, 58}, {2, 58, "again"}, {3, 58}} << h << r << "40* 40 38* 38";
        QTest::newRow("applied again with the same boost: written all the same")
            << Trace{{0, 60}, {1, 60, "again"}, {2, 60}} << h << r << "40* 40* 40";
        QTest::newRow("applied again without a reading: the last boost written again")
            << Trace{{0, 60}, {1, -1}, {2, -1, "again"}} << h << r << "40* 40? 40*";
        QTest::newRow("a new curve lower than the boost: at once")
            << Trace{{0, 60}, {1, 60, "curve 40:10,80:50"}} << h << r << "40* 30*";
    }
    void traces() {
        QFETCH(Trace, trace);
        QFETCH(int, hysteresis);
        QFETCH(int, response);
        QFETCH(QString, boosts);
        QCOMPARE(run(trace, hysteresis, response), boosts);
    }

    // The hysteresis and response time changed while a fall waits: the next ticks use them.
    void timingChangedDuringAFall() {
        FanCurveControl control(*FanCurve::parse(CURVE));
        QCOMPARE(control.tick(60, 0).boost, 40);
        QCOMPARE(control.tick(58, 1).boost, 40);
        control.setHysteresis(1);
        QCOMPARE(control.tick(58, 2).boost, 40); // the wait starts now
        control.setResponseSeconds(0);
        QCOMPARE(control.tick(58, 2.5).boost, 38);
    }
};

QTEST_APPLESS_MAIN(TestFanCurveControl)
#include "tst_fancurve_control.moc"
