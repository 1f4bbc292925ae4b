// SPDX-License-Identifier: GPL-3.0-or-later
// The fan curve's arithmetic and rules, its text form, the edits the editor makes of it, and the
// fans' stored values.
#include "FanCurve.h"
#include "FanSettings.h"

#include <QMap>
#include <QTest>

namespace {

// Holds the curve's interpolation, parsing and edits, and the reading and writing of fan settings,
// to tables of expected text. curve() builds a FanCurve from a row's text and aborts the run
// through qFatal() if it is refused, so it is only for texts that must parse; the refusal rows
// call FanCurve::parse() themselves. outcome() makes an edit that may be refused comparable with
// plain text. The settings tests hand FanSettings::read() a lookup function, backed by a map or by
// nothing, so no real store is touched.
FanCurve curve(const QString& text) {
    QString reason;
    const std::optional<FanCurve> parsed = FanCurve::parse(text, &reason);
    if (!parsed)
        qFatal("bad curve %s in the test: %s", qPrintable(text), qPrintable(reason));
    return *parsed;
}

// An edit's outcome as the curve's text, or "refused".
QString outcome(const std::optional<FanCurve>& edited) {
    // No curve's text can equal this word, so a refusal and a result share one column.
    return edited ? edited->text() : QStringLiteral("refused");
}

// The slopes are 1, 2.67 and 4 % per degree, so the middle segment is the one that exercises
// rounding. It must also stay equal to FanCurve::defaultCurve(), which startingCurves() and the
// settings tests rely on.
const QString EXAMPLE = QStringLiteral("40:20,60:40,75:80,85:120");

} // namespace

class TestFanCurve : public QObject {
    Q_OBJECT

private slots:
    void boostAt_data() {
        QTest::addColumn<QString>("curve");
        QTest::addColumn<int>("temperature");
        QTest::addColumn<int>("boost");
        QTest::newRow("far below the first point: flat") << EXAMPLE << 0 << 20;
        QTest::newRow("just below the first point") << EXAMPLE << 39 << 20;
        QTest::newRow("at the first point") << EXAMPLE << 40 << 20;
        QTest::newRow("one degree past the first point") << EXAMPLE << 41 << 21;
        QTest::newRow("halfway between two points") << EXAMPLE << 50 << 30;
        QTest::newRow("at a middle point") << EXAMPLE << 60 << 40;
        // One degree into the segment from 60:40 to 75:80: 40 + 1 * 40 / 15 = 42.67.
        QTest::newRow("42.67 rounds up") << EXAMPLE << 61 << 43;
        QTest::newRow("45.33 rounds down") << EXAMPLE << 62 << 45;
        QTest::newRow("58.67 rounds up") << EXAMPLE << 67 << 59;
        // Seven degrees past 75:80 at 4 % each: 80 + 28 = 108.
        QTest::newRow("on the steepest segment") << EXAMPLE << 82 << 108;
        QTest::newRow("at the last point") << EXAMPLE << 85 << 120;
        QTest::newRow("beyond the last point: flat") << EXAMPLE << 95 << 120;
        QTest::newRow("far beyond the last point") << EXAMPLE << 150 << 120;
        // The exact value is 0.5; truncating integer division would give 0.
        QTest::newRow("a half rounds up, to the cooler side") << "0:0,2:1" << 1 << 1;
        QTest::newRow("a flat segment") << "40:50,60:50,80:90" << 55 << 50;
        // The reading is on the last point, and the segment before it is only one degree wide.
        QTest::newRow("a step of one degree") << "60:0,61:120" << 61 << 120;
        QTest::newRow("the widest curve, at its middle") << "0:0,150:120" << 75 << 60;
    }
    void boostAt() {
        QFETCH(QString, curve);
        QFETCH(int, temperature);
        QFETCH(int, boost);
        // The fetched variable hides the helper of the same name, hence the leading colons.
        QCOMPARE(::curve(curve).boostAt(temperature), boost);
    }

    // Each refusal names the first rule the text breaks.
    void refused_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("reason");
        // %1 is the point's position counted from 1, %2 the piece between commas exactly as
        // written. Rows fill them in that order, as each arg() replaces the lowest marker left.
        const QString notAPoint = QStringLiteral("point %1 \"%2\" is not TEMPERATURE:BOOST in "
                                                 "whole numbers");
        QTest::newRow("empty") << ""
                               << "it is empty";
        QTest::newRow("one point") << "40:20"
                                   << "it has 1 point; a curve has 2 to 8";
        QTest::newRow("nine points") << "10:0,20:0,30:0,40:0,50:0,60:0,70:0,80:0,90:0"
                                     << "it has 9 points; a curve has 2 to 8";
        QTest::newRow("a temperature repeated")
            << "40:20,40:30"
            << "point 2's temperature 40 °C is not above the 40 °C before it";
        QTest::newRow("temperatures going down")
            << "60:20,40:30"
            << "point 2's temperature 40 °C is not above the 60 °C before it";
        // The third point is fine against the second; the message must name the second, where the
        // order first breaks.
        QTest::newRow("a boost going down") << "40:30,60:20,80:40"
                                            << "point 2's boost 20 % is below the 30 % before it";
        QTest::newRow("a boost above 120") << "40:20,60:121"
                                           << "point 2's boost 121 % is outside "
                                              "0 to 120";
        QTest::newRow("a temperature above 150")
            << "40:20,151:30"
            << "point 2's temperature 151 °C is outside 0 to 150";
        // A number too large to convert is reported as malformed, not as outside the range.
        QTest::newRow("digits beyond any integer")
            << "99999999999:20,100:30" << notAPoint.arg(1).arg("99999999999:20");
        // The minus sign already breaks the form, so the range message is not the one expected
        // here.
        QTest::newRow("a negative temperature") << "-5:20,60:40" << notAPoint.arg(1).arg("-5:20");
        QTest::newRow("a sign") << "40:+20,60:40" << notAPoint.arg(1).arg("40:+20");
        // The space stays in the quoted piece, which shows that pieces are not trimmed before they
        // are judged.
        QTest::newRow("a space") << "40:20, 60:40" << notAPoint.arg(2).arg(" 60:40");
        // Without a comma this is a single piece. The message is about its form and not about
        // having 1 point, so the form has to be checked before the count.
        QTest::newRow("another separator") << "40:20;60:40" << notAPoint.arg(1).arg("40:20;60:40");
        // The empty piece after the last comma counts as point 3 and is not dropped.
        QTest::newRow("a trailing comma") << "40:20,60:40," << notAPoint.arg(3).arg("");
        QTest::newRow("a point without its boost") << "40:20,60" << notAPoint.arg(2).arg("60");
        QTest::newRow("a point of three numbers")
            << "40:20:1,60:40" << notAPoint.arg(1).arg("40:20:1");
        QTest::newRow("a decimal") << "40.5:20,60:40" << notAPoint.arg(1).arg("40.5:20");
        // These are full-width digits, which QChar::isDigit() accepts, so a parser that relies on
        // it alone would let them through or misreport them.
        QTest::newRow("digits of another script")
            << "４０:20,60:40" << notAPoint.arg(1).arg("４０:20");
    }
    void refused() {
        QFETCH(QString, text);
        QFETCH(QString, reason);
        QString told;
        // parse() must both return nothing and fill in the reason.
        QVERIFY(!FanCurve::parse(text, &told));
        QCOMPARE(told, reason);
    }

    // What text() writes reads back as the same curve, and what is read writes back the same.
    void textRoundTrip_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("written");
        QTest::newRow("the example") << EXAMPLE << EXAMPLE;
        // Boosts may repeat from point to point, unlike temperatures, which must rise.
        QTest::newRow("equal boosts are kept") << "40:60,70:60"
                                               << "40:60,70:60";
        QTest::newRow("the ranges' ends") << "0:0,150:120"
                                          << "0:0,150:120";
        QTest::newRow("eight points") << "10:0,20:0,30:5,40:5,50:9,60:9,70:10,80:120"
                                      << "10:0,20:0,30:5,40:5,50:9,60:9,70:10,80:120";
        // Read as octal, 040 would be 32 and 020 would be 16. Writing drops the zeros, so the text
        // changes once and is stable after that.
        QTest::newRow("leading zeros are decimal") << "040:020,090:120"
                                                   << "40:20,90:120";
    }
    void textRoundTrip() {
        QFETCH(QString, text);
        QFETCH(QString, written);
        const FanCurve read = curve(text);
        QCOMPARE(read.text(), written);
        // Compares the curves themselves, so a difference that text() does not show would still be
        // caught if equality sees it.
        QCOMPARE(curve(read.text()), read);
    }

    void startingCurves() {
        QStringList names;
        for (const StartingCurve& starting : ::startingCurves())
            names.append(starting.name);
        // The order matters as well as the names: the loop below picks the curves by index.
        QCOMPARE(names, (QStringList{"Quiet", "Balanced", "Cool"}));
        QCOMPARE(FanCurve::defaultCurve().text(), EXAMPLE);
        // Each cools more than the one before it, at every temperature.
        for (int t = 0; t <= FanCurve::MAX_TEMPERATURE; ++t) {
            // Equal boosts pass, so two curves may meet, for instance at the top of the range, but
            // a later one may not drop below an earlier one.
            QVERIFY(::startingCurves()[0].curve.boostAt(t) <=
                    ::startingCurves()[1].curve.boostAt(t));
            QVERIFY(::startingCurves()[1].curve.boostAt(t) <=
                    ::startingCurves()[2].curve.boostAt(t));
        }
    }

    // The editor's edits keep every rule: a point moves only as far as its neighbours and the
    // ranges let it, a point is added with its boost between its neighbours', and a curve keeps
    // at least two points and at most eight.
    void edits_data() {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QString>("result");
        QTest::newRow("a move within the neighbours") << "move 1 to 65:50"
                                                      << "40:20,65:50,75:80,85:120";
        // Points are counted from 0, so this moves 60:40. Its next neighbour is 75:80, which holds
        // 90 to 74 and 100 to 80; a boost may equal the neighbour's, a temperature may not.
        QTest::newRow("a move past the next point stops one degree before it")
            << "move 1 to 90:100"
            << "40:20,74:80,75:80,85:120";
        // The previous point 40:20 sets the floor: 30 becomes 41 and 0 becomes 20.
        QTest::newRow("a move below the previous boost stops at it") << "move 1 to 30:0"
                                                                     << "40:20,41:20,75:80,85:120";
        // The first point has no neighbour below it, so 0 °C and 0 % are its lower limits.
        QTest::newRow("the first point down to the ranges' ends") << "move 0 to -10:-5"
                                                                  << "0:0,60:40,75:80,85:120";
        QTest::newRow("the last point up to the ranges' ends") << "move 3 to 200:200"
                                                               << "40:20,60:40,75:80,150:120";
        QTest::newRow("a point added between two") << "add 70:70"
                                                   << "40:20,60:40,70:70,75:80,85:120";
        QTest::newRow("a point added too high is held to the next boost")
            << "add 70:100"
            << "40:20,60:40,70:80,75:80,85:120";
        // The new point becomes the first, so its boost of 50 is held to the 20 of the point after
        // it.
        QTest::newRow("a point added before the first") << "add 30:50"
                                                        << "30:20,40:20,60:40,75:80,"
                                                           "85:120";
        QTest::newRow("a point added after the last") << "add 95:100"
                                                      << "40:20,60:40,75:80,85:120,"
                                                         "95:120";
        // An added point does not replace the one already there, nor is it shifted to a free
        // degree.
        QTest::newRow("a point on a point's temperature") << "add 60:50"
                                                          << "refused";
        // A move beyond the range is held to its end, but an added point is refused.
        QTest::newRow("a point beyond the range") << "add 151:120"
                                                  << "refused";
        // 5:0 would fit before 10:0 by every other rule, so only the limit of eight can refuse it.
        QTest::newRow("a ninth point") << "add 5:0 on 10:0,20:0,30:0,40:0,50:0,60:0,70:0,80:0"
                                       << "refused";
        QTest::newRow("a point removed") << "remove 1"
                                         << "40:20,75:80,85:120";
        QTest::newRow("one of two points") << "remove 0 on 40:20,85:120"
                                           << "refused";
    }
    void edits() {
        QFETCH(QString, edit);
        QFETCH(QString, result);
        // "move INDEX to POINT", "add POINT" or "remove INDEX", then "on CURVE" where the edit is
        // not of the example.
        const QStringList words = edit.split(' ');
        // indexOf() gives -1 when the word is absent, which selects the example curve.
        const qsizetype on = words.indexOf("on");
        const FanCurve before = curve(on < 0 ? EXAMPLE : words[on + 1]);
        // Builds the point directly and not through parse(), because rows such as -10:-5 must
        // reach the edit unchecked.
        const auto point = [&words](int at) {
            const QStringList numbers = words[at].split(':');
            return FanCurve::Point{numbers[0].toInt(), numbers[1].toInt()};
        };
        // The target is word 3, after "move", the index and "to". A move is held within limits and
        // always gives a curve, so it needs no outcome(); adding and removing may give none.
        if (words[0] == "move")
            QCOMPARE(before.withPointMoved(words[1].toInt(), point(3)).text(), result);
        else if (words[0] == "add")
            QCOMPARE(outcome(before.withPointAdded(point(1))), result);
        else
            QCOMPARE(outcome(before.withPointRemoved(words[1].toInt())), result);
    }

    // The stored values read back as written, and an empty store gives the defaults quietly.
    void settingsRoundTrip() {
        QList<FanSettingsProblem> problems;
        // The lookup finds no key at all. An absent value takes its default without a problem,
        // whereas settingsRefused() shows that an empty one is reported.
        const FanSettings defaults =
            FanSettings::read([](const QString&) { return std::nullopt; }, &problems);
        QCOMPARE(defaults, FanSettings{});
        QVERIFY(problems.isEmpty());
        QCOMPARE(defaults.gpu.follows, FanFollows::Slider);
        QCOMPARE(defaults.cpu.curve, FanCurve::defaultCurve());
        QCOMPARE(defaults.hysteresis, 3);
        QCOMPARE(defaults.responseSeconds, 5);

        FanSettings settings;
        settings.gpu = {FanFollows::Curve, curve("30:10,90:120")};
        // 10 and the 0 below are ends of their allowed ranges, so this also checks that the ends
        // are accepted.
        settings.hysteresis = 10;
        settings.responseSeconds = 0;
        QMap<QString, QString> store;
        for (const auto& [key, text] : settings.stored())
            store.insert(key, text);
        // The CPU fan was never set, yet its keys are expected: stored() writes defaults too. The
        // key names are spelled out since changing one would orphan values already saved under it.
        QCOMPARE(store, (QMap<QString, QString>{{"app/fan/gpu/follows", "curve"},
                                                {"app/fan/gpu/curve", "30:10,90:120"},
                                                {"app/fan/cpu/follows", "slider"},
                                                {"app/fan/cpu/curve", EXAMPLE},
                                                {"app/fan/hysteresis", "10"},
                                                {"app/fan/response", "0"}}));
        // Asks contains() first, because value() alone returns an empty string for a missing key
        // and would blur absent with empty.
        const auto lookup = [&store](const QString& key) -> std::optional<QString> {
            return store.contains(key) ? std::optional(store.value(key)) : std::nullopt;
        };
        QCOMPARE(FanSettings::read(lookup, &problems), settings);
        QVERIFY(problems.isEmpty());
    }

    // A value that breaks its rule keeps the default and is told once, naming its key; a curve
    // that cannot be read is never followed.
    void settingsRefused_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("line"); // "{problem}: {instead}"
        // The stored word is matched with its case, so "Curve" is refused, while fanUnitFromWord()
        // takes "CPU" as well as "gpu".
        QTest::newRow("follows, another word") << "app/fan/cpu/follows"
                                               << "Curve"
                                               << "is neither slider nor curve: the CPU fan "
                                                  "follows its slider";
        // The fan is stored as following its curve, but with that curve unreadable it must go back
        // to its slider and not follow the default curve.
        QTest::newRow("a broken curve, followed")
            << "app/fan/gpu/curve"
            << "40:20,30:40"
            << "is not a fan curve (point 2's temperature 30 °C is not above the 40 °C before it): "
               "the GPU fan follows its slider";
        QTest::newRow("hysteresis above 10")
            << "app/fan/hysteresis"
            << "11"
            << "is not a whole number of °C from 0 to 10: the hysteresis stays 3 °C";
        QTest::newRow("hysteresis negative")
            << "app/fan/hysteresis"
            << "-1"
            << "is not a whole number of °C from 0 to 10: the hysteresis stays 3 °C";
        QTest::newRow("response above 30")
            << "app/fan/response"
            << "31"
            << "is not a whole number of seconds from 0 to 30: the response time stays 5 s";
        QTest::newRow("response empty")
            << "app/fan/response"
            << ""
            << "is not a whole number of seconds from 0 to 30: the response time stays 5 s";
        // The value would be 5, within the range, so it is the number of digits that is refused. A
        // curve's text, by contrast, may have leading zeros.
        QTest::newRow("response in more digits than any integer has")
            << "app/fan/response"
            << "000000000005"
            << "is not a whole number of seconds from 0 to 30: the response time stays 5 s";
    }
    void settingsRefused() {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QString, line);
        // Both fans follow their curves, but for the value under test.
        QMap<QString, QString> store{{"app/fan/gpu/follows", "curve"},
                                     {"app/fan/cpu/follows", "curve"}};
        // insert() overwrites, so a row about a "follows" key replaces the valid word set above.
        // The keys left out of the store take their defaults quietly and add no problem.
        store.insert(key, value);
        QList<FanSettingsProblem> problems;
        const FanSettings read = FanSettings::read(
            [&store](const QString& k) -> std::optional<QString> {
                return store.contains(k) ? std::optional(store.value(k)) : std::nullopt;
            },
            &problems);
        // QCOMPARE leaves the slot when it fails, so problems[0] is not reached with an empty
        // list.
        QCOMPARE(problems.size(), 1);
        QCOMPARE(problems[0].key, key);
        QCOMPARE(problems[0].value, value);
        QCOMPARE(problems[0].problem + ": " + problems[0].instead, line);
        // The prefix covers both of a fan's keys, since a bad word and a bad curve each put that
        // fan on its slider. The other fan must go on following its curve.
        const bool gpuBroken = key.startsWith("app/fan/gpu/");
        const bool cpuBroken = key.startsWith("app/fan/cpu/");
        QCOMPARE(read.gpu.follows, gpuBroken ? FanFollows::Slider : FanFollows::Curve);
        QCOMPARE(read.cpu.follows, cpuBroken ? FanFollows::Slider : FanFollows::Curve);
        QCOMPARE(read.gpu.curve, FanCurve::defaultCurve());
        // 3 and 5 are the defaults, which hold both when the key is absent and when its value is
        // refused.
        QCOMPARE(read.hysteresis, 3);
        QCOMPARE(read.responseSeconds, 5);
    }

    void unitWords() {
        QCOMPARE(fanUnitFromWord("gpu"), FanUnit::GPU);
        QCOMPARE(fanUnitFromWord("CPU"), FanUnit::CPU);
        // An unknown word gives no unit at all, so a caller cannot end up with a fan it did not
        // name.
        QCOMPARE(fanUnitFromWord("fan"), std::nullopt);
        QCOMPARE(fanUnitFromWord(""), std::nullopt);
    }
};

// No application object is created; nothing here needs an event loop or a window.
QTEST_APPLESS_MAIN(TestFanCurve)
#include "tst_fancurve.moc"
