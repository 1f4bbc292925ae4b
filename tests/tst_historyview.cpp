// SPDX-License-Identifier: GPL-3.0-or-later
// The history view against the store it reads: a store filled, through its own record() and
// recordEvent(), with six hours of a known profile (a hot spell with a trip and a reset, absent
// readings, a missed tick, the device gone for ten minutes), then the view's series, bands and
// marks for each span compared with that profile, hovering and the keyboard driven as a user
// drives them, and an image of each span saved into the build tree for a look by eye.
#include "AppColors.h"
#include "HistoryChart.h"
#include "HistoryPlot.h"
#include "HistoryStore.h"
#include "HistoryView.h"
#include "HistoryWindow.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QTest>
#include <map>
#include <set>

namespace {

constexpr qint64 SECOND = 1000;
constexpr qint64 MINUTE = 60 * SECOND;
constexpr qint64 HOUR = 60 * MINUTE;
const qint64 START = QDateTime(QDate(2027, 1, 3), QTime(6, 0), Qt::UTC).toMSecsSinceEpoch();
// Each time of the profile as an offset from its start.
constexpr qint64 AT(qint64 h, qint64 m, qint64 s = 0) {
    return h * HOUR + m * MINUTE + s * SECOND;
}
const qint64 END = AT(6, 0);    // one sample a second before it
const qint64 NOW = START + END; // a second after the last sample
const qint64 DEVICE_GONE = AT(3, 0), DEVICE_BACK = AT(3, 10);
const qint64 BALANCED_UNTIL = AT(2, 0);
const qint64 HOT_FROM = AT(5, 52), HOT_UNTIL = AT(5, 56);
const qint64 TRIP = AT(5, 52, 10), RESET = AT(5, 57);
const qint64 GPU_ABSENT_FROM = AT(5, 58), GPU_ABSENT_UNTIL = AT(5, 58, 5);
const qint64 MISSED_TICK = AT(5, 59);
constexpr int THRESHOLD = 90;

bool recorded(qint64 t) {
    return !(t >= DEVICE_GONE && t < DEVICE_BACK) && t != MISSED_TICK;
}

HistoryMode modeAt(qint64 t) {
    if (t < BALANCED_UNTIL)
        return HistoryMode::Balanced;
    return t >= TRIP && t < RESET ? HistoryMode::GMode : HistoryMode::Custom;
}

// The profile, by offset from its start.
std::optional<int> gpuTemperature(qint64 t) {
    if (t >= GPU_ABSENT_FROM && t < GPU_ABSENT_UNTIL)
        return std::nullopt;
    return t >= HOT_FROM && t < HOT_UNTIL ? 92 : 50 + int(t / SECOND % 60) / 6;
}
int cpuTemperature(qint64 t) {
    return 45 + int(t / SECOND % 60) / 12;
}
int gpuRpm(qint64 t) {
    return modeAt(t) == HistoryMode::GMode ? 5000
                                           : 2000 + 20 * (gpuTemperature(t).value_or(50) - 50);
}
int cpuRpm(qint64 t) {
    return modeAt(t) == HistoryMode::GMode ? 4800 : 1800 + 20 * (cpuTemperature(t) - 45);
}
// G mode runs the fans at the firmware's full boost, Custom by temperature.
std::optional<int> gpuBoost(qint64 t) {
    switch (modeAt(t)) {
    case HistoryMode::GMode:
        return 100;
    case HistoryMode::Custom:
        return gpuTemperature(t) ? std::optional(*gpuTemperature(t) - 20) : std::nullopt;
    default:
        return std::nullopt;
    }
}

std::optional<double> profileValue(HistoryQuantity quantity, int unit, qint64 t) {
    if (quantity == HistoryQuantity::FanRpm)
        return unit == 0 ? gpuRpm(t) : cpuRpm(t);
    if (unit == 1)
        return cpuTemperature(t);
    const auto gpu = gpuTemperature(t);
    return gpu ? std::optional<double>(*gpu) : std::nullopt;
}

// The minute's mean of the profile, over the seconds recorded with a reading.
std::optional<double> profileMinuteMean(HistoryQuantity quantity, int unit, qint64 minuteStart) {
    double total = 0;
    int count = 0;
    for (qint64 t = minuteStart; t < minuteStart + MINUTE; t += SECOND)
        if (const auto v = profileValue(quantity, unit, t); recorded(t) && v) {
            total += *v;
            ++count;
        }
    if (count == 0)
        return std::nullopt;
    return quantity == HistoryQuantity::Temperature ? std::round(total / count * 10) / 10
                                                    : std::round(total / count);
}

const HistoryStore& profileStore() {
    static const HistoryStore store = [] {
        HistoryStore s(1000);
        for (qint64 t = 0; t < END; t += SECOND) {
            if (!recorded(t))
                continue;
            s.record({START + t,
                      {HistoryReading{gpuTemperature(t), gpuRpm(t)},
                       HistoryReading{cpuTemperature(t), cpuRpm(t)}},
                      modeAt(t),
                      {gpuBoost(t), std::nullopt}});
            // Each event after the tick that saw it, as the program records them.
            if (t == DEVICE_GONE - SECOND)
                s.recordEvent({START + DEVICE_GONE, HistoryEventKind::DeviceGone});
            if (t == DEVICE_BACK)
                s.recordEvent({START + t, HistoryEventKind::DeviceBack});
            if (t == TRIP) {
                s.recordEvent({START + t, HistoryEventKind::FailSafeTripped});
                s.recordEvent({START + t, HistoryEventKind::ModeChanged, HistoryMode::GMode,
                               HistoryOrigin::FailSafe});
            }
            if (t == RESET)
                s.recordEvent({START + t, HistoryEventKind::FailSafeReset});
        }
        return s;
    }();
    return store;
}

QColor paletteColor(Colors color) {
    const auto [r, g, b] = rgb(color);
    return QColor(r, g, b);
}

double distance(QColor a, QColor b) {
    return std::hypot(a.red() - b.red(), a.green() - b.green(), a.blue() - b.blue());
}

// Whether P or a pixel beside it is at least most of the way from the plot's background to
// COLOR: a line one pixel wide falls between two rows, each taking part of its colour.
bool drawnNear(const QImage& image, QPoint p, QColor color, int reachX = 1) {
    const double background = distance(paletteColor(Colors::DARK_GREY), color);
    for (int dx = -reachX; dx <= reachX; ++dx)
        for (int dy = -1; dy <= 1; ++dy)
            if (distance(image.pixelColor(p + QPoint(dx, dy)), color) < background * 0.45)
                return true;
    return false;
}

QString clock(qint64 t, const char* format = "HH:mm:ss") {
    return QDateTime::fromMSecsSinceEpoch(START + t).toLocalTime().toString(format);
}

// The view in its window, on screen, its clock stopped at NOW.
struct Window {
    HistoryWindow* window = new HistoryWindow(profileStore());
    HistoryView* view = window->view();
    HistoryPlot* plot = view->plot();

    explicit Window(HistorySpan span) {
        view->setClock([] { return NOW; });
        view->setFailsafeThresholds({THRESHOLD, 95});
        view->setSpan(span);
        window->resize(900, 560);
        window->show();
    }
    ~Window() { delete window; }
    QPoint at(HistoryQuantity quantity, qint64 t, double value) const {
        return plot->pixelOf(quantity, START + t, value).toPoint();
    }
};

} // namespace

class TestHistoryView : public QObject {
    Q_OBJECT

private slots:
    // Every point of every line is the profile's reading at its time (the day's its minute's
    // mean); the lines break at absent readings, the missed tick and the device's absence, and
    // each span begins where it should.
    void seriesFollowTheKeptData_data() {
        QTest::addColumn<HistorySpan>("span");
        QTest::addColumn<qint64>("first"); // the first moment shown
        QTest::addColumn<int>("gpuTemperatureLines");
        QTest::addColumn<int>("cpuTemperatureLines");
        QTest::newRow("10 minutes: the absent readings and the missed tick are gaps")
            << HistorySpan::TenMinutes << AT(5, 50) << 3 << 2;
        QTest::newRow("30 minutes: the same, from the samples")
            << HistorySpan::ThirtyMinutes << AT(5, 30) << 3 << 2;
        QTest::newRow("24 hours: a minute with readings is no gap; the device's absence is")
            << HistorySpan::Day << AT(0, 0) << 2 << 2;
    }
    void seriesFollowTheKeptData() {
        QFETCH(HistorySpan, span);
        QFETCH(qint64, first);
        QFETCH(int, gpuTemperatureLines);
        QFETCH(int, cpuTemperatureLines);
        const HistoryChart chart(profileStore(), span, NOW);
        QCOMPARE(chart.to(), NOW);
        QCOMPARE(chart.from(), NOW - historySpanMs(span));
        QCOMPARE(chart.moments().front().time, START + first);
        const bool day = span == HistorySpan::Day;
        QCOMPARE(chart.moments().back().time, day ? START + AT(5, 59) : START + END - SECOND);

        QCOMPARE(int(chart.lines(HistoryQuantity::Temperature, 0).size()), gpuTemperatureLines);
        QCOMPARE(int(chart.lines(HistoryQuantity::Temperature, 1).size()), cpuTemperatureLines);
        for (HistoryQuantity quantity : {HistoryQuantity::Temperature, HistoryQuantity::FanRpm})
            for (int unit = 0; unit < HISTORY_UNITS; ++unit) {
                int points = 0;
                for (const QPolygonF& line : chart.lines(quantity, unit))
                    for (const QPointF& point : line) {
                        const qint64 t = qint64(point.x()) - START;
                        const auto expected = day ? profileMinuteMean(quantity, unit, t)
                                                  : profileValue(quantity, unit, t);
                        QVERIFY2(expected && point.y() == *expected,
                                 qPrintable(QStringLiteral("unit %1 at %2: %3")
                                                .arg(unit)
                                                .arg(clock(t))
                                                .arg(point.y())));
                        ++points;
                    }
                // Every moment with a reading is on a line.
                int readings = 0;
                for (const HistoryMoment& moment : chart.moments())
                    readings += moment.reading(quantity, unit).has_value();
                QCOMPARE(points, readings);
            }
        // Where the GPU's reading is absent, its line stops and begins again.
        if (!day) {
            const auto lines = chart.lines(HistoryQuantity::Temperature, 0);
            QCOMPARE(qint64(lines[0].last().x()), START + GPU_ABSENT_FROM - SECOND);
            QCOMPARE(qint64(lines[1].first().x()), START + GPU_ABSENT_UNTIL);
            QCOMPARE(qint64(lines[1].last().x()), START + MISSED_TICK - SECOND);
            QCOMPARE(qint64(lines[2].first().x()), START + MISSED_TICK + SECOND);
            QVERIFY(chart.bands(HistoryQuantity::Temperature, 0).empty());
        }
    }

    // The day's bands hold each minute's minimum and maximum around its mean.
    void dayBandsSpanEachMinute() {
        const HistoryChart chart(profileStore(), HistorySpan::Day, NOW);
        const auto bands = chart.bands(HistoryQuantity::Temperature, 0);
        QCOMPARE(int(bands.size()), 2); // before and after the device's absence
        const QPolygonF& band = bands[0];
        // Forward along the maxima, back along the minima.
        QCOMPARE(band.first(), QPointF(double(START), 59));
        QCOMPARE(band.last(), QPointF(double(START), 50));
        QCOMPARE(qint64(band[band.size() / 2 - 1].x()), START + DEVICE_GONE - MINUTE);
        const auto& hot = *std::find_if(
            chart.moments().begin(), chart.moments().end(),
            [](const HistoryMoment& m) { return m.time == START + HOT_FROM - MINUTE; });
        QCOMPARE(*hot.temperature[0], (HistoryRange{50, 54.5, 59}));
    }

    // The modes as stretches from one change to the next, broken where moments are missing;
    // the marks are the trips, resets and the device's, never the mode changes.
    void modeSpansAndMarks_data() {
        QTest::addColumn<HistorySpan>("span");
        QTest::addColumn<QList<qint64>>("spans"); // from, to, mode, ...
        QTest::addColumn<QList<int>>("marks");
        const auto custom = qint64(HistoryMode::Custom), g = qint64(HistoryMode::GMode),
                   balanced = qint64(HistoryMode::Balanced);
        QTest::newRow("10 minutes: G mode from the trip to the reset; the missed tick a break")
            << HistorySpan::TenMinutes
            << QList<qint64>{AT(5, 50), TRIP,  custom,      TRIP,   RESET,
                             g,         RESET, MISSED_TICK, custom, MISSED_TICK + SECOND,
                             END,       custom}
            << QList<int>{int(HistoryEventKind::FailSafeTripped),
                          int(HistoryEventKind::FailSafeReset)};
        QTest::newRow("24 hours: each minute's mode at its end; the device's absence a break")
            << HistorySpan::Day << QList<qint64>{0,           BALANCED_UNTIL,
                                                 balanced,    BALANCED_UNTIL,
                                                 DEVICE_GONE, custom,
                                                 DEVICE_BACK, HOT_FROM,
                                                 custom,      HOT_FROM,
                                                 RESET,       g,
                                                 RESET,       END,
                                                 custom}
            << QList<int>{int(HistoryEventKind::DeviceGone), int(HistoryEventKind::DeviceBack),
                          int(HistoryEventKind::FailSafeTripped),
                          int(HistoryEventKind::FailSafeReset)};
    }
    void modeSpansAndMarks() {
        QFETCH(HistorySpan, span);
        QFETCH(QList<qint64>, spans);
        QFETCH(QList<int>, marks);
        const HistoryChart chart(profileStore(), span, NOW);
        QList<qint64> found;
        for (const HistoryModeSpan& s : chart.modeSpans())
            found << s.from - START << s.to - START << qint64(s.mode);
        QCOMPARE(found, spans);
        QList<int> kinds;
        for (const HistoryEvent& mark : chart.marks())
            kinds << int(mark.kind);
        QCOMPARE(kinds, marks);
    }

    // Hovering a moment tells its time, mode and each unit's readings; an absent one is said.
    // The pointer is on a whole pixel: the moment is the one nearest it, within a pixel's time of
    // the one aimed at, and the profile's values are the same around each one aimed at.
    void hoverShowsTheMoment_data() {
        QTest::addColumn<HistorySpan>("span");
        QTest::addColumn<qint64>("at");
        QTest::addColumn<QString>("values"); // after the time
        QTest::newRow("in the hot spell") << HistorySpan::TenMinutes << AT(5, 54, 30)
                                          << ", G mode\nGPU 92 °C, 5000 RPM\nCPU 47 °C, 4800 RPM";
        QTest::newRow("the GPU's reading absent")
            << HistorySpan::ThirtyMinutes << AT(5, 58, 2)
            << ", Custom\nGPU no temperature, 2000 RPM\nCPU 45 °C, 1800 RPM";
        QTest::newRow("a minute of the day, with its spread")
            << HistorySpan::Day << AT(1, 0)
            << ", Balanced\nGPU 54.5 °C (50 to 59), 2090 RPM (2000 to 2180)\n"
               "CPU 47.0 °C (45 to 49), 1840 RPM (1800 to 1880)";
    }
    void hoverShowsTheMoment() {
        QFETCH(HistorySpan, span);
        QFETCH(qint64, at);
        QFETCH(QString, values);
        Window w(span);
        QVERIFY(QTest::qWaitForWindowExposed(w.window));
        QTest::mouseMove(w.plot, w.at(HistoryQuantity::FanRpm, at, 1000));
        QVERIFY(w.plot->hovered());
        const qint64 hovered = w.plot->hovered()->time - START;
        const double msPerPixel = double(historySpanMs(span)) / w.plot->width();
        QVERIFY2(std::abs(hovered - at) <= std::max(msPerPixel, 1000.0),
                 qPrintable(clock(hovered)));
        const QString text =
            clock(hovered, span == HistorySpan::Day ? "HH:mm" : "HH:mm:ss") + values;
        QCOMPARE(w.plot->hoveredText(), text);
        QCOMPARE(w.plot->accessibleDescription(), QString(text).replace('\n', "; "));
        // Left of the plot, nothing.
        QTest::mouseMove(w.plot, QPoint(2, w.plot->height() / 2));
        QCOMPARE(w.plot->hoveredText(), QString());
    }

    // Without a mouse: the span chosen from the keyboard, the moments stepped through with the
    // arrow keys.
    void keyboard() {
        Window w(HistorySpan::TenMinutes);
        QVERIFY(QTest::qWaitForWindowExposed(w.window));
        auto* spans = w.view->findChild<QComboBox*>();
        QCOMPARE(spans->accessibleName(), "Time span");
        spans->setFocus();
        QTest::keyClick(spans, Qt::Key_Down);
        QCOMPARE(w.view->span(), HistorySpan::ThirtyMinutes);
        QCOMPARE(w.plot->chart().from(), NOW - 30 * MINUTE);
        QTest::keyClick(spans, Qt::Key_Down);
        QCOMPARE(w.view->span(), HistorySpan::Day);

        w.view->setSpan(HistorySpan::TenMinutes);
        w.plot->setFocus();
        QTest::keyClick(w.plot, Qt::Key_Left); // from none: the newest
        QVERIFY(w.plot->hovered());
        QCOMPARE(w.plot->hovered()->time, START + END - SECOND);
        QTest::keyClick(w.plot, Qt::Key_Left);
        QCOMPARE(w.plot->hovered()->time, START + END - 2 * SECOND);
        QTest::keyClick(w.plot, Qt::Key_Home);
        QCOMPARE(w.plot->hovered()->time, START + AT(5, 50));
        QTest::keyClick(w.plot, Qt::Key_Right);
        QCOMPARE(w.plot->hovered()->time, START + AT(5, 50, 1));
        QTest::keyClick(w.plot, Qt::Key_Escape);
        QVERIFY(!w.plot->hovered());
    }

    // A refresh moves the span on to the clock's now and takes what the store has newly kept.
    void refreshFollowsTheClock() {
        HistoryStore store(1000);
        qint64 now = START;
        HistoryView view(store);
        view.setClock([&now] { return now; });
        QVERIFY(view.plot()->chart().moments().empty());
        store.record({START, {HistoryReading{60, 3000}, HistoryReading{}}, HistoryMode::Custom});
        now = START + 500;
        view.refresh();
        QCOMPARE(view.plot()->chart().to(), START + 500);
        QCOMPARE(int(view.plot()->chart().moments().size()), 1);
        QCOMPARE(view.plot()->chart().lines(HistoryQuantity::Temperature, 0),
                 std::vector{QPolygonF{QPointF(double(START), 60)}});
        QVERIFY(view.plot()->chart().lines(HistoryQuantity::Temperature, 1).empty());
    }

    // The time axis' grid on round clock times of the local day, whatever the time now.
    void gridOnRoundClockTimes_data() {
        QTest::addColumn<HistorySpan>("span");
        QTest::addColumn<int>("everyMinutes");
        QTest::newRow("10 minutes: each minute") << HistorySpan::TenMinutes << 1;
        QTest::newRow("24 hours: each second hour") << HistorySpan::Day << 120;
    }
    void gridOnRoundClockTimes() {
        QFETCH(HistorySpan, span);
        QFETCH(int, everyMinutes);
        const HistoryStore empty(1000);
        const qint64 now = START + AT(0, 3, 27);
        HistoryView view(empty);
        view.setClock([now] { return now; });
        view.setSpan(span);
        view.resize(900, 560);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QDateTime grid = QDateTime::fromMSecsSinceEpoch(now - historySpanMs(span)).toLocalTime();
        grid.setTime(QTime(grid.time().hour(), grid.time().minute()));
        while ((grid.time().hour() * 60 + grid.time().minute()) % everyMinutes != 0 ||
               grid.toMSecsSinceEpoch() < now - historySpanMs(span))
            grid = grid.addSecs(60);
        const QImage image = view.plot()->grab().toImage();
        // The pixel a point falls in: the one whose square holds it.
        const auto pixel = [&](qint64 time) {
            const QPointF at = view.plot()->pixelOf(HistoryQuantity::Temperature, time, 25);
            return image.pixelColor(int(std::floor(at.x())), int(std::floor(at.y())));
        };
        QCOMPARE(pixel(grid.toMSecsSinceEpoch()), paletteColor(Colors::GREY));
        QCOMPARE(pixel(grid.toMSecsSinceEpoch() + everyMinutes * MINUTE / 2),
                 paletteColor(Colors::DARK_GREY));
    }

    // On screen: the readings where their values are, the gap where the GPU's is absent, the
    // trip and the reset across the plots, G mode's colour along the time axis; and an image of
    // each span.
    void drawsTheSpanWithItsMarks_data() {
        QTest::addColumn<HistorySpan>("span");
        QTest::addColumn<QString>("shot");
        QTest::newRow("10 minutes") << HistorySpan::TenMinutes << "history-10-minutes";
        QTest::newRow("30 minutes") << HistorySpan::ThirtyMinutes << "history-30-minutes";
        QTest::newRow("24 hours") << HistorySpan::Day << "history-24-hours";
    }
    void drawsTheSpanWithItsMarks() {
        QFETCH(HistorySpan, span);
        QFETCH(QString, shot);
        Window w(span);
        QVERIFY(QTest::qWaitForWindowExposed(w.window));
        using enum HistoryQuantity;
        const QImage image = w.plot->grab().toImage();
        // The image for a look by eye first, a moment hovered: a fault below still leaves it.
        QDir().mkpath(ORVANE_CHART_SHOTS);
        QTest::mouseMove(w.plot,
                         w.at(FanRpm, span == HistorySpan::Day ? AT(1, 0) : AT(5, 54, 30), 1000));
        QVERIFY(w.window->grab().save(ORVANE_CHART_SHOTS "/" + shot + ".png"));
        // The two plots share the time axis, pixel for pixel.
        QCOMPARE(w.at(Temperature, TRIP, 30).x(), w.at(FanRpm, TRIP, 0).x());
        const qint64 gMode = (TRIP + RESET) / 2; // mid-way between the trip and the reset
        if (span == HistorySpan::Day) {
            // The spell is two pixels wide here; a long minute's mean and its band are clear.
            QVERIFY(drawnNear(image, w.at(Temperature, AT(1, 0), 54.5), HistoryPlot::unitColor(0)));
            QVERIFY(image.pixelColor(w.at(Temperature, AT(1, 0), 57.5)) !=
                    image.pixelColor(w.at(Temperature, AT(1, 0), 65)));
        } else {
            QVERIFY(drawnNear(image, w.at(Temperature, AT(5, 54), 92), HistoryPlot::unitColor(0)));
            QVERIFY(drawnNear(image, w.at(FanRpm, gMode, 5000), HistoryPlot::unitColor(0)));
        }
        // G mode's strip along the time axis, and the marks across the plots.
        QVERIFY(drawnNear(image, w.at(FanRpm, gMode, 0) - QPoint(0, 3), paletteColor(Colors::RED)));
        QVERIFY(drawnNear(image, w.at(Temperature, TRIP, 30), paletteColor(Colors::RED)));
        QVERIFY(drawnNear(image, w.at(Temperature, RESET, 30), paletteColor(Colors::GREEN)));
        // Before the trip, Custom's strip.
        QVERIFY(drawnNear(image, w.at(FanRpm, TRIP - 2 * MINUTE, 0) - QPoint(0, 3),
                          paletteColor(Colors::GREEN)));
        if (span != HistorySpan::Day) {
            // No GPU line across its absent readings (two pixels wide in 30 minutes), at any
            // height near where it would run.
            const QPoint gap = w.at(Temperature, (GPU_ABSENT_FROM + GPU_ABSENT_UNTIL) / 2, 55);
            for (int dy = -12; dy <= 12; ++dy)
                QVERIFY2(!drawnNear(image, gap + QPoint(0, dy), HistoryPlot::unitColor(0), 0),
                         qPrintable(QString::number(dy)));
        }
        QCOMPARE(w.window->windowTitle(), "Orvane history");
    }

    // The curve editor's cloud: where the fan ran in Custom, each point once; G mode's full
    // boost is not the curve's.
    void operatingPoints() {
        const auto points =
            historyOperatingPoints(profileStore(), 0, NOW - historySpanMs(HistorySpan::TenMinutes));
        std::set<std::pair<int, int>> expected;
        for (qint64 t = AT(5, 50); t < END; t += SECOND)
            if (recorded(t) && modeAt(t) == HistoryMode::Custom && gpuTemperature(t))
                expected.insert({*gpuTemperature(t), *gpuBoost(t)});
        std::set<std::pair<int, int>> found;
        for (const FanCurve::Point& p : points)
            found.insert({p.temperature, p.boost});
        QCOMPARE(found, expected);
        QCOMPARE(points.size(), expected.size());
        QVERIFY(historyOperatingPoints(profileStore(), 1, START).empty()); // no CPU boost kept
    }
};

QTEST_MAIN(TestHistoryView)
#include "tst_historyview.moc"
