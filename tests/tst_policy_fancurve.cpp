// SPDX-License-Identifier: GPL-3.0-or-later
// The fans' curves on the policy alone: the simulated laptop, the fail-safe's clock in the test's
// hands and the tick called directly; what each tick writes to the firmware; no window, no
// display.

#include "policy_fixture.h"
#include "window_store.h"

#include <QPoint>
#include <QStringList>

namespace {

using Origin = ThermalPolicy::Origin;

const QString DEFAULT_CURVE = QStringLiteral("40:20,60:40,75:80,85:120");

void store(const QList<QPair<QString, QVariant>>& values) {
    replaceStoreOnDisk(STORE_ORGANIZATION, STORE_APPLICATION, values);
}

// Custom with the GPU fan on the default curve and the CPU fan on its slider at 30.
void storeCustomWithAGpuCurve(const QList<QPair<QString, QVariant>>& more = {}) {
    store(QList<QPair<QString, QVariant>>{{"app/mode", "Custom"},
                                          {"app/fan/cpu/speed", "30"},
                                          {"app/fan/gpu/follows", "curve"},
                                          {"app/fan/gpu/curve", DEFAULT_CURVE}} +
          more);
}

// The boosts the lines say were written to FAN since the lines were last cleared.
QList<int> written(const PolicyFixture& f, const QString& fan) {
    QList<int> boosts;
    const QString prefix = QStringLiteral("Set %1 fan speed to ").arg(fan);
    for (const QString& line : f.printedMatching(prefix))
        boosts << line.mid(prefix.size()).section(u':', 0, 0).toInt();
    return boosts;
}

// One tick at T with the GPU at GPU °C (none: no reading).
void tickAt(PolicyFixture& f, double t, std::optional<int> gpu) {
    f.clock.t = t;
    f.sim->setTemperature(GPU_SENSOR, gpu);
    f.policy->tick();
}

} // namespace

class TestPolicyFanCurve : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        if (!storeIsPrivate())
            QSKIP(NO_PRIVATE_STORE);
    }
    void init() { clearStore(); }

    // The stored hysteresis (4 °C) and response time (3 s) on the default curve, the start at
    // the first temperature and then one tick a second: what each writes to the GPU fan, "-"
    // for nothing.
    void boostFollowsTheCurveWithHysteresisAndResponse_data() {
        QTest::addColumn<QList<int>>("temps");
        QTest::addColumn<QString>("writes");
        QTest::newRow("a rise is written at once") << QList<int>{60, 70, 80} << "40 67 100";
        QTest::newRow("a fall by less than the hysteresis is held")
            << QList<int>{70, 67, 67, 67, 67, 67} << "67 - - - - -";
        QTest::newRow("a fall that does not last is held")
            << QList<int>{70, 66, 66, 70, 66, 66} << "67 - - - - -";
        QTest::newRow("a fall that lasts the response time is written")
            << QList<int>{70, 66, 66, 66, 66} << "67 - - - 56";
        QTest::newRow("below the lowest point as anywhere")
            << QList<int>{42, 39, 39, 39, 39, 38, 38, 38, 38} << "22 - - - - - - - 20";
        QTest::newRow("beyond the highest point as anywhere")
            << QList<int>{86, 83, 83, 83, 83, 82, 82, 82, 82} << "120 - - - - - - - 108";
    }
    void boostFollowsTheCurveWithHysteresisAndResponse() {
        QFETCH(QList<int>, temps);
        QFETCH(QString, writes);
        storeCustomWithAGpuCurve({{"app/fan/hysteresis", "4"}, {"app/fan/response", "3"}});
        PolicyFixture f;
        f.sim->setTemperature(GPU_SENSOR, temps.first());
        f.start();
        QStringList perTick;
        for (int i = 0; i < temps.size(); ++i) {
            if (i > 0) {
                f.lines->clear();
                tickAt(f, i, temps[i]);
                QCOMPARE(written(f, "CPU"), QList<int>{});
            }
            const QList<int> boosts = written(f, "GPU");
            QVERIFY2(boosts.size() <= 1, "at most one write a tick");
            perTick << (boosts.isEmpty() ? QStringLiteral("-") : QString::number(boosts[0]));
        }
        QCOMPARE(perTick.join(u' '), writes);
        QCOMPARE(f.policy->boostInForce(FanUnit::CPU), std::optional<int>(30));
    }

    // A stored Custom: the slider's fan at the start's Custom, the curve's at the first tick
    // within the start, from the reading. After a resume both again, the curve's though
    // unchanged.
    void restartAndResumeApplyTheCurve() {
        storeCustomWithAGpuCurve();
        PolicyFixture f;
        f.start();
        QCOMPARE(f.printedMatching("Set "),
                 (QStringList{"Set mode Balanced: ok", "Set mode Custom: ok",
                              "Set CPU fan speed to 30: ok", "Set GPU fan speed to 40: ok"}));
        f.lines->clear();
        tickAt(f, 1, 60);
        QCOMPARE(f.printedMatching("Set "), QStringList{});
        f.policy->resumed();
        QCOMPARE(f.printedMatching("Set "),
                 (QStringList{"Set mode Custom: ok", "Set CPU fan speed to 30: ok",
                              "Set GPU fan speed to 40: ok"}));
    }

    // A lost reading keeps the boost, told once for the run of ticks without one; the curve
    // follows again from the next reading.
    void anAbsentReadingKeepsTheBoost() {
        storeCustomWithAGpuCurve();
        PolicyFixture f;
        f.start();
        f.lines->clear();
        for (double t = 1; t <= 3; ++t)
            tickAt(f, t, std::nullopt);
        QCOMPARE(f.printedMatching("No GPU"),
                 QStringList{"No GPU temperature: its fan keeps the boost 40"});
        QCOMPARE(written(f, "GPU"), QList<int>{});
        tickAt(f, 4, 80);
        QCOMPARE(written(f, "GPU"), QList<int>{100});
    }

    // The fail-safe stays above the curve: G mode at the trip, and with the reset Custom and the
    // curve's boost for the temperature then, at once. A client's curve asked for meanwhile is
    // the one the reset brings.
    void aTripAndResetWithACurve() {
        storeCustomWithAGpuCurve();
        PolicyFixture f;
        f.start();
        double t = 1;
        for (; !f.policy->failsafe().holdsGMode(); ++t) {
            QVERIFY2(t < 20, "the fail-safe trips");
            tickAt(f, t, 90);
        }
        QCOMPARE(f.policy->mode(), ThermalMode::G_Mode);
        f.lines->clear();
        f.policy->setFanCurve(FanUnit::GPU, FanCurve::parse("30:10,90:70"), Origin::Client);
        QCOMPARE(f.printed(), QStringList{"Requested: GPU fan on the curve 30:10,90:70 once the "
                                          "fail-safe resets"});
        for (; f.policy->failsafe().holdsGMode(); ++t) {
            QVERIFY2(t < 200, "the fail-safe resets");
            tickAt(f, t, 50);
        }
        QCOMPARE(f.policy->mode(), ThermalMode::Custom);
        QCOMPARE(f.printedMatching("Set "),
                 (QStringList{"Set mode Custom: ok", "Set CPU fan speed to 30: ok",
                              "Set GPU fan speed to 30: ok"}));
        QCOMPARE(f.policy->fanSettings().gpu.curve.text(), QString("30:10,90:70"));
    }

    // A curve set in Custom is written at once, once; back on the slider the slider's boost;
    // the slider then moves only the fans that follow it.
    void settingACurveAndTheSlider() {
        store({{"app/mode", "Custom"}});
        PolicyFixture f;
        f.start();
        f.lines->clear();
        const auto curve = FanCurve::parse("50:30,70:90");
        f.policy->setFanCurve(FanUnit::CPU, curve, Origin::Click);
        f.policy->setFanCurve(FanUnit::CPU, curve, Origin::Click);
        f.policy->setBoosts(70, 10);
        f.policy->setFanCurve(FanUnit::CPU, std::nullopt, Origin::Click);
        QCOMPARE(f.printedMatching("Set "),
                 (QStringList{"Set CPU fan speed to 45: ok", "Set GPU fan speed to 70: ok",
                              "Set CPU fan speed to 10: ok"}));
        f.policy->tick();
        const auto stored = storeOnDisk(STORE_ORGANIZATION, STORE_APPLICATION);
        QCOMPARE(stored.value("app/fan/cpu/follows"), QString("slider"));
        QCOMPARE(stored.value("app/fan/cpu/curve"), QString("50:30,70:90"));
    }

    // A stored value the fans cannot use: one line naming the key, and the fan on its slider.
    void aBadStoredCurve_data() {
        QTest::addColumn<QVariant>("curve");
        QTest::addColumn<QString>("line");
        QTest::newRow("temperatures not increasing")
            << QVariant("60:20,40:40")
            << "Stored app/fan/gpu/curve \"60:20,40:40\" is not a fan curve (";
        QTest::newRow("one point")
            << QVariant("60:20") << "Stored app/fan/gpu/curve \"60:20\" is not a fan curve (";
        // Written by Qt as a serialized type, which is never decoded.
        QTest::newRow("a serialized value")
            << QVariant(QPoint(40, 20)) << "Stored app/fan/gpu/curve \"@Point(";
    }
    void aBadStoredCurve() {
        QFETCH(QVariant, curve);
        QFETCH(QString, line);
        store({{"app/mode", "Custom"},
               {"app/fan/gpu/speed", "90"},
               {"app/fan/gpu/follows", "curve"},
               {"app/fan/gpu/curve", curve}});
        PolicyFixture f;
        f.start();
        const QStringList told = f.printedMatching("Stored ");
        QCOMPARE(told.size(), 1);
        QVERIFY2(told.first().startsWith(line) &&
                     told.first().endsWith(": the GPU fan follows its slider"),
                 qPrintable(told.first()));
        QCOMPARE(f.policy->fanSettings().gpu.follows, FanFollows::Slider);
        QCOMPARE(written(f, "GPU"), QList<int>{90});
    }

    // Restore Default: both fans on their sliders with the default curve, and the curves'
    // timing at its defaults.
    void restoreDefaultReturnsTheSliders() {
        storeCustomWithAGpuCurve({{"app/fan/cpu/follows", "curve"},
                                  {"app/fan/cpu/curve", "30:10,90:70"},
                                  {"app/fan/hysteresis", "8"}});
        PolicyFixture f;
        f.start();
        QCOMPARE(f.policy->fanSettings().cpu.follows, FanFollows::Curve);
        f.policy->restoreDefaults();
        QCOMPARE(f.policy->fanSettings(), FanSettings{});
    }
};

QTEST_GUILESS_MAIN(TestPolicyFanCurve)
#include "tst_policy_fancurve.moc"
