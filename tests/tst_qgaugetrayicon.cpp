// SPDX-License-Identifier: GPL-3.0-or-later
#include "AppColors.h"
#include "QGaugeTrayIcon.h"

#include <QImage>
#include <QPainter>
#include <QTest>
#include <cstdlib>

Q_DECLARE_METATYPE(Colors)

namespace {

using Temps = std::pair<std::optional<int>, std::optional<int>>;
const std::pair<QGaugeTrayIcon::Limits, QGaugeTrayIcon::Limits> WINDOW_LIMITS{{72, 85}, {85, 95}};

// The rows that belong to each line: the top line sits on baseline 7, the bottom one on 16.
constexpr int TOP_FIRST = 0, TOP_LAST = 7;
constexpr int BOTTOM_FIRST = 8, BOTTOM_LAST = 15;

QImage render(const QGaugeTrayIcon& icon) {
    return icon.toImage().convertToFormat(QImage::Format_ARGB32);
}

struct Ink {
    int pixels = 0;    // pixels with any ink
    int solid = 0;     // pixels mostly covered by a glyph
    int offColour = 0; // mostly covered pixels whose colour is not the expected one
};

// Antialiased glyph edges blend into transparency, so only well-covered pixels are held to
// the exact colour.
Ink inkIn(const QImage& image, int firstRow, int lastRow, Colors expected) {
    const auto [r, g, b] = rgb(expected);
    Ink ink;
    for (int y = firstRow; y <= lastRow; ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (qAlpha(p) == 0)
                continue;
            ++ink.pixels;
            if (qAlpha(p) < 160)
                continue;
            ++ink.solid;
            if (std::abs(qRed(p) - r) > 4 || std::abs(qGreen(p) - g) > 4 ||
                std::abs(qBlue(p) - b) > 4)
                ++ink.offColour;
        }
    }
    return ink;
}

// The first column with ink in the given rows, or -1.
int firstInkColumn(const QImage& image, int firstRow, int lastRow) {
    for (int x = 0; x < image.width(); ++x)
        for (int y = firstRow; y <= lastRow; ++y)
            if (qAlpha(image.pixel(x, y)) > 0)
                return x;
    return -1;
}

// The value drawn by hand at origins of the icon's layout, in the icon's font for that size and
// GREEN, on a transparent canvas with `margin` pixels on every side of the side x side image,
// where nothing is cut off.
QImage drawnByHand(const QGaugeTrayIcon& icon, int temp, std::initializer_list<QPoint> origins,
                   int margin = 0, int side = 16) {
    QImage canvas(side + 2 * margin, side + 2 * margin, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    painter.setFont(icon.digitFont(side));
    const auto [r, g, b] = rgb(Colors::GREEN);
    painter.setPen(QColor(r, g, b));
    for (const QPoint origin : origins)
        painter.drawText(origin + QPoint(margin, margin), QString::number(temp));
    painter.end();
    return canvas.convertToFormat(QImage::Format_ARGB32);
}

// The 16 px layout at another size, each position rounded to the nearest pixel: the baselines
// and the start of the value.
struct ScaledLayout {
    int topBaseline, bottomBaseline, x;
    ScaledLayout(int side, int temp)
        : topBaseline(qRound(7 * side / 16.0)), bottomBaseline(side),
          x(temp < 100 ? qRound(2 * side / 16.0) : -qRound(side / 16.0)) {}
};

// The smallest rectangle that holds every pixel with ink; null for none.
QRect inkBox(const QImage& image) {
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0)
                box |= QRect(x, y, 1, 1);
    return box;
}

} // namespace

class TestQGaugeTrayIcon : public QObject {
    Q_OBJECT

private slots:
    void newIconIsTransparent();
    void bands_data();
    void bands();
    void withoutLimitsAlwaysGreen();
    void position_data();
    void position();
    void digitsAreWhole_data();
    void digitsAreWhole();
    void sameLayoutAtEverySize_data();
    void sameLayoutAtEverySize();
    void redrawnOnlyWhenTheDrawingChanges();
    void redrawLeavesNoTrace();
    void absentValue_data();
    void absentValue();
};

void TestQGaugeTrayIcon::newIconIsTransparent() {
    QGaugeTrayIcon icon(WINDOW_LIMITS);
    QCOMPARE(icon.size(), QSize(16, 16));
    QVERIFY(icon.hasAlphaChannel());
    QCOMPARE(inkIn(render(icon), 0, 15, Colors::GREEN).pixels, 0);
}

void TestQGaugeTrayIcon::bands_data() {
    QTest::addColumn<bool>("top");
    QTest::addColumn<int>("temp");
    QTest::addColumn<Colors>("color");
    QTest::newRow("top 40") << true << 40 << Colors::GREEN;
    QTest::newRow("top 71") << true << 71 << Colors::GREEN;
    QTest::newRow("top 72") << true << 72 << Colors::YELLOW;
    QTest::newRow("top 84") << true << 84 << Colors::YELLOW;
    QTest::newRow("top 85") << true << 85 << Colors::RED;
    QTest::newRow("top 104") << true << 104 << Colors::RED;
    QTest::newRow("bottom 84") << false << 84 << Colors::GREEN;
    QTest::newRow("bottom 85") << false << 85 << Colors::YELLOW;
    QTest::newRow("bottom 94") << false << 94 << Colors::YELLOW;
    QTest::newRow("bottom 95") << false << 95 << Colors::RED;
    QTest::newRow("bottom 110") << false << 110 << Colors::RED;
}

void TestQGaugeTrayIcon::bands() {
    QFETCH(bool, top);
    QFETCH(int, temp);
    QFETCH(Colors, color);
    QGaugeTrayIcon icon(WINDOW_LIMITS);
    // The other line gets a value of another band, so a mixed-up line shows.
    const int other = top ? 50 : 75;
    const Colors otherColor = top ? Colors::GREEN : Colors::YELLOW;
    icon.update(top ? Temps{temp, other} : Temps{other, temp});
    const QImage image = render(icon);
    const Ink mine = top ? inkIn(image, TOP_FIRST, TOP_LAST, color)
                         : inkIn(image, BOTTOM_FIRST, BOTTOM_LAST, color);
    const Ink theirs = top ? inkIn(image, BOTTOM_FIRST, BOTTOM_LAST, otherColor)
                           : inkIn(image, TOP_FIRST, TOP_LAST, otherColor);
    QVERIFY2(mine.solid >= 5, qPrintable(QString::number(mine.solid)));
    QCOMPARE(mine.offColour, 0);
    QVERIFY(theirs.solid >= 5);
    QCOMPARE(theirs.offColour, 0);
}

void TestQGaugeTrayIcon::withoutLimitsAlwaysGreen() {
    QGaugeTrayIcon icon;
    icon.update({99, 120});
    const QImage image = render(icon);
    for (const auto& [first, last] :
         {std::pair{TOP_FIRST, TOP_LAST}, {BOTTOM_FIRST, BOTTOM_LAST}}) {
        const Ink ink = inkIn(image, first, last, Colors::GREEN);
        QVERIFY(ink.solid >= 5);
        QCOMPARE(ink.offColour, 0);
    }
}

void TestQGaugeTrayIcon::position_data() {
    QTest::addColumn<int>("temp");
    QTest::addColumn<int>("x");
    QTest::newRow("5") << 5 << 2;
    QTest::newRow("99") << 99 << 2;
    QTest::newRow("100") << 100 << -1;
    QTest::newRow("123") << 123 << -1;
}

void TestQGaugeTrayIcon::position() {
    QFETCH(int, temp);
    QFETCH(int, x);
    QGaugeTrayIcon icon;
    icon.update({temp, temp});

    // The same text drawn by hand at the expected origins, in the same font and colour.
    QCOMPARE(render(icon), drawnByHand(icon, temp, {QPoint(x, 7), QPoint(x, 16)}));
    if (temp >= 100) // three digits start left of the edge to fit
        QCOMPARE(firstInkColumn(render(icon), BOTTOM_FIRST, BOTTOM_LAST), 0);
}

void TestQGaugeTrayIcon::digitsAreWhole_data() {
    QTest::addColumn<int>("side");
    QTest::addColumn<int>("temp");
    for (const int side : {16, 24, 32})
        for (const int temp : {5, 57, 77, 85, 100, 105, 188})
            QTest::addRow("%d px, %d", side, temp) << side << temp;
}

// Each line, drawn where nothing cuts it off, lies inside the image, clear of the other line,
// and the icon shows exactly that: no line loses a row, and the last digit none of its columns.
void TestQGaugeTrayIcon::digitsAreWhole() {
    QFETCH(int, side);
    QFETCH(int, temp);
    QGaugeTrayIcon icon;
    icon.update({temp, temp});
    const ScaledLayout layout(side, temp);
    const int margin = side / 2;
    const QPoint top(layout.x, layout.topBaseline), bottom(layout.x, layout.bottomBaseline);
    const QRect topInk = inkBox(drawnByHand(icon, temp, {top}, margin, side));
    const QRect bottomInk = inkBox(drawnByHand(icon, temp, {bottom}, margin, side));
    const QRect image(margin, margin, side, side);
    // Three digits start left of the edge by design, where a face may put a sliver of its first
    // digit; the other three edges hold every value whole.
    QRect allowed = image;
    if (temp >= 100)
        allowed.setLeft(0);
    QVERIFY(!topInk.isNull() && !bottomInk.isNull());
    const auto where = [margin](const QRect& r) {
        return QStringLiteral("ink at x %1..%2, y %3..%4 of the image")
            .arg(r.left() - margin)
            .arg(r.right() - margin)
            .arg(r.top() - margin)
            .arg(r.bottom() - margin);
    };
    QVERIFY2(allowed.contains(topInk), qPrintable("top line: " + where(topInk)));
    QVERIFY2(allowed.contains(bottomInk), qPrintable("bottom line: " + where(bottomInk)));
    QVERIFY2(topInk.bottom() + 1 < bottomInk.top(),
             qPrintable("lines touch: " + where(topInk) + ", " + where(bottomInk)));

    const QImage both = drawnByHand(icon, temp, {top, bottom}, margin, side);
    const QImage shown = side == 16 ? render(icon) : icon.drawn(side).toImage();
    QCOMPARE(shown.convertToFormat(QImage::Format_ARGB32), both.copy(image));
}

void TestQGaugeTrayIcon::sameLayoutAtEverySize_data() {
    QTest::addColumn<int>("side");
    QTest::addColumn<int>("temp");
    for (const int side : {24, 32})
        for (const int temp : {57, 105})
            QTest::addRow("%d px, %d", side, temp) << side << temp;
}

// A larger icon is the 16 px one drawn larger, not a small drawing on a large canvas: each
// line's ink covers the same share of the image, to within a pixel of the 16 px image scaled.
void TestQGaugeTrayIcon::sameLayoutAtEverySize() {
    QFETCH(int, side);
    QFETCH(int, temp);
    QGaugeTrayIcon icon(WINDOW_LIMITS);
    icon.update({temp, temp});
    const QImage small = render(icon);
    const QImage large = icon.drawn(side).toImage().convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(large.size(), QSize(side, side));
    const double scale = side / 16.0;
    for (const auto& [first, last] :
         {std::pair{TOP_FIRST, TOP_LAST}, {BOTTOM_FIRST, BOTTOM_LAST}}) {
        const QRect smallInk = inkBox(small.copy(0, first, 16, last - first + 1));
        const int largeFirst = qRound(first * scale), largeLast = qRound((last + 1) * scale) - 1;
        const QRect largeInk = inkBox(large.copy(0, largeFirst, side, largeLast - largeFirst + 1));
        const auto near = [scale](int large, int small) {
            return std::abs(large - small * scale) <= scale + 1;
        };
        const QString boxes = QStringLiteral("16 px: %1,%2 %3x%4; %5 px: %6,%7 %8x%9")
                                  .arg(smallInk.x())
                                  .arg(smallInk.y())
                                  .arg(smallInk.width())
                                  .arg(smallInk.height())
                                  .arg(side)
                                  .arg(largeInk.x())
                                  .arg(largeInk.y())
                                  .arg(largeInk.width())
                                  .arg(largeInk.height());
        QVERIFY2(near(largeInk.left(), smallInk.left()) && near(largeInk.top(), smallInk.top()) &&
                     near(largeInk.right() + 1, smallInk.right() + 1) &&
                     near(largeInk.bottom() + 1, smallInk.bottom() + 1),
                 qPrintable(boxes));
        // In the colour of its band, as at 16 px.
        const Ink ink =
            inkIn(large, largeFirst, largeLast, temp < 72 ? Colors::GREEN : Colors::RED);
        QVERIFY(ink.solid >= 5);
        QCOMPARE(ink.offColour, 0);
    }
}

void TestQGaugeTrayIcon::redrawnOnlyWhenTheDrawingChanges() {
    QGaugeTrayIcon icon(WINDOW_LIMITS);
    const QList<std::pair<Temps, bool>> updates = {{{60, 55}, true},
                                                   {{60, 55}, false}, // a steady reading
                                                   {{61, 55}, true},
                                                   {{61, 85}, true}, // a new value, a new band
                                                   {{std::nullopt, 85}, true},
                                                   {{std::nullopt, 85}, false},
                                                   {{61, 85}, true}};
    for (const auto& [temps, redrawn] : updates) {
        const qint64 before = icon.cacheKey();
        QCOMPARE(icon.update(temps), redrawn);
        QCOMPARE(icon.cacheKey() != before, redrawn);
        QGaugeTrayIcon fresh(WINDOW_LIMITS);
        fresh.update(temps);
        QCOMPARE(render(icon), render(fresh));
    }
}

void TestQGaugeTrayIcon::redrawLeavesNoTrace() {
    QGaugeTrayIcon icon(WINDOW_LIMITS);
    icon.update({100, 100});
    icon.update({5, 5});
    QGaugeTrayIcon fresh(WINDOW_LIMITS);
    fresh.update({5, 5});
    const QImage image = render(icon);
    QCOMPARE(image, render(fresh));
    // And "5" leaves the right half empty: transparent, not a leftover of "100".
    for (int y = 0; y < 16; ++y)
        for (int x = 10; x < 16; ++x)
            QCOMPARE(image.pixel(x, y), QRgb(0));
}

void TestQGaugeTrayIcon::absentValue_data() {
    QTest::addColumn<bool>("topAbsent");
    QTest::newRow("top absent") << true;
    QTest::newRow("bottom absent") << false;
}

void TestQGaugeTrayIcon::absentValue() {
    QFETCH(bool, topAbsent);
    QGaugeTrayIcon icon(WINDOW_LIMITS);
    icon.update({97, 97}); // a previous reading must not linger
    icon.update(topAbsent ? Temps{std::nullopt, 96} : Temps{73, std::nullopt});
    const QImage image = render(icon);
    const Ink marker = topAbsent ? inkIn(image, TOP_FIRST, TOP_LAST, Colors::GREY)
                                 : inkIn(image, BOTTOM_FIRST, BOTTOM_LAST, Colors::GREY);
    const Ink value = topAbsent ? inkIn(image, BOTTOM_FIRST, BOTTOM_LAST, Colors::RED)
                                : inkIn(image, TOP_FIRST, TOP_LAST, Colors::YELLOW);
    QVERIFY(marker.solid >= 2); // the dashes
    QCOMPARE(marker.offColour, 0);
    QVERIFY(marker.pixels < 20); // thin dashes, not digits
    QVERIFY(value.solid >= 5);
    QCOMPARE(value.offColour, 0);
}

QTEST_MAIN(TestQGaugeTrayIcon)
#include "tst_qgaugetrayicon.moc"
