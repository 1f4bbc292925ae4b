// SPDX-License-Identifier: GPL-3.0-or-later
#include "DOVOThermal.h"
#include "PlatformError.h"
#include "backend_fakes.h"
#include "sim/SimulatedFirmware.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>

// Drives the simulated firmware through DOVOWmiWrapper, and once through the facade, and compares
// its answers, its record of calls and its log. The cases use either a small JSON profile or the
// built-in model. Where time matters, a ManualClock is installed first and then moved by hand, so
// that hours of simulated time pass at once and readings can be repeated. Broken profiles are
// judged by their error text, which must lead to the faulty key or position.
Q_DECLARE_METATYPE(std::optional<int>)

namespace {

const QString FIXTURES = QStringLiteral(ORVANE_TEST_FIXTURES);

// A clock the test moves by hand.
struct ManualClock {
    // Shared with the function handed to the simulation, so that a new value written through now
    // is seen there, and the number lives as long as either side needs it.
    std::shared_ptr<double> now = std::make_shared<double>(0);
    std::function<double()> function() const {
        return [now = now] { return *now; };
    }
};

// Loads the text just for its error. An empty result means that the profile was accepted, which
// fails each row of profileErrors(), because none of them expects an empty message.
std::string profileError(const std::string& text) {
    try {
        SimulatedFirmware::fromProfileText(text);
    } catch (const PlatformError& error) {
        return error.what();
    }
    return {};
}

} // namespace

class TestSimulated : public QObject {
    Q_OBJECT

private slots:
    void profileErrors_data();
    void profileErrors();
    void profileFileErrorsNameTheFile();
    void timelines_data();
    void timelines();
    void fixedAnswers();
    void modesAndBoosts();
    void missingMethods();
    void testControls();
    void logFormat();
    void builtInStaysPlausible_data();
    void builtInStaysPlausible();
    void builtInRespondsToCooling();
    void builtInIsDeterministic();
};

// Each profile has one mistake, and the message column holds only the part of the error that has
// to be there. A path names list entries by index from 0 and object entries by key, as in
// fans[0].rpm[1].
void TestSimulated::profileErrors_data() {
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QString>("message");

    QTest::newRow("parse error") << "{\n  \"fans\": [\n    {\"id\": 49 \"sensors\": [1]}\n  ]\n}"
                                 << "Simulated firmware profile: parse error at line 3, column 23";
    QTest::newRow("number too large for a double")
        << "{\n  \"fans\": [{\"rpm\": 1e400}]\n}"
        << "Simulated firmware profile: parse error at line 2, column 24: "
           "number overflow parsing '1e400'";
    QTest::newRow("negative number too large") << R"({"fans": [{"rpm": [[0, -1e400]]}]})"
                                               << "at line 1, column 29: number overflow";
    QTest::newRow("empty text") << ""
                                << "parse error at line 1, column 1";
    QTest::newRow("not an object") << "[1, 2]"
                                   << "the profile must be a JSON object";
    QTest::newRow("unknown key") << R"({"fan": []})"
                                 << "unknown key \"fan\"";
    QTest::newRow("unknown fan key") << R"({"fans": [{"rpms": 1}]})"
                                     << "unknown key \"fans[0].rpms\"";
    QTest::newRow("methods") << R"({"methods": "Thermal_Information"})"
                             << "key \"methods\"";
    QTest::newRow("method name") << R"({"methods": ["GetFanSensors", 3]})"
                                 << "key \"methods[1]\"";
    QTest::newRow("fans") << R"({"fans": {"id": 49}})"
                          << "key \"fans\"";
    QTest::newRow("fan") << R"({"fans": [7]})"
                         << "key \"fans[0]\"";
    QTest::newRow("fan id") << R"({"fans": [{"id": "49"}]})"
                            << "key \"fans[0].id\"";
    // The first fan is an empty object and passes, so the error has to name the second one, at
    // index 1.
    QTest::newRow("fan sensors") << R"({"fans": [{}, {"sensors": 1}]})"
                                 << "key \"fans[1].sensors\"";
    QTest::newRow("fan sensor") << R"({"fans": [{"sensors": [1, 2.5]}]})"
                                << "key \"fans[0].sensors[1]\"";
    // A JSON true is not taken for the number 1.
    QTest::newRow("fan count") << R"({"fans": [{"count": true}]})"
                               << "key \"fans[0].count\"";
    QTest::newRow("fan rpm") << R"({"fans": [{"rpm": "fast"}]})"
                             << "key \"fans[0].rpm\"";
    // A fraction is refused and not cut down to 2400.
    QTest::newRow("floating rpm") << R"({"fans": [{"rpm": 2400.5}]})"
                                  << "key \"fans[0].rpm\"";
    // A point needs both a time and a value. The first point is complete, so the error names the
    // second, fans[0].rpm[1].
    QTest::newRow("timeline point") << R"({"fans": [{"rpm": [[0, 1], [5]]}]})"
                                    << "key \"fans[0].rpm[1]\"";
    QTest::newRow("timeline time") << R"({"fans": [{"rpm": [["0", 1]]}]})"
                                   << "key \"fans[0].rpm[0]\"";
    // A wrong value inside a point is reported at the point and not at the position within it,
    // just like the wrong time in the row above.
    QTest::newRow("timeline value") << R"({"temperatures": {"6": [[0, "hot"]]}})"
                                    << "key \"temperatures.6[0]\"";
    QTest::newRow("temperatures") << R"({"temperatures": [55]})"
                                  << "key \"temperatures\"";
    QTest::newRow("sensor id") << R"({"temperatures": {"cpu": 55}})"
                               << "key \"temperatures.cpu\"";
    QTest::newRow("temperature") << R"({"temperatures": {"1": {}}})"
                                 << "key \"temperatures.1\"";
    QTest::newRow("refuseModes") << R"({"refuseModes": 160})"
                                 << "key \"refuseModes\"";
    QTest::newRow("refused mode") << R"({"refuseModes": ["160"]})"
                                  << "key \"refuseModes[0]\"";
    QTest::newRow("refuseBoost") << R"({"refuseBoost": 1})"
                                 << "key \"refuseBoost\"";
    QTest::newRow("answers") << R"({"answers": [1]})"
                             << "key \"answers\"";
    // The key is a hexadecimal word and needs its 0x; without it, 3301 could be read as decimal.
    QTest::newRow("answer word") << R"({"answers": {"3301": 1}})"
                                 << "key \"answers.3301\"";
    // This key has nine digits after 0x. Its value would fit into 32 bits, so it is refused for
    // its length.
    QTest::newRow("answer word too long") << R"({"answers": {"0x000003301": 1}})"
                                          << "key \"answers.0x000003301\"";
    // The strings "text" and "error" are accepted as answers, as fixedAnswers() shows, but not
    // just any string.
    QTest::newRow("answer") << R"({"answers": {"0x00003301": "maybe"}})"
                            << "key \"answers.0x00003301\"";
    QTest::newRow("processor") << R"({"processor": 5})"
                               << "key \"processor\"";
    QTest::newRow("videoControllers") << R"({"videoControllers": {}})"
                                      << "key \"videoControllers\"";
    QTest::newRow("video controller") << R"({"videoControllers": ["GPU"]})"
                                      << "key \"videoControllers[0]\"";
    QTest::newRow("video controller name") << R"({"videoControllers": [{"Name": 3}]})"
                                           << "key \"videoControllers[0].Name\"";
    QTest::newRow("video controller property") << R"({"videoControllers": [{"AdapterRAM": [1]}]})"
                                               << "key \"videoControllers[0].AdapterRAM\"";
}

void TestSimulated::profileErrors() {
    QFETCH(QString, profile);
    QFETCH(QString, message);

    const QString error = QString::fromStdString(profileError(profile.toStdString()));
    QVERIFY2(error.contains(message), qPrintable(error));
}

void TestSimulated::profileFileErrorsNameTheFile() {
    // Returns the path along with the error, so that the expected message can be built from the
    // same string. If the file loads, "loaded" takes the place of the message and fails the
    // comparison.
    const auto fileError = [](const char* fixture) -> std::pair<std::string, std::string> {
        const std::string path = (FIXTURES + "/" + fixture).toStdString();
        try {
            SimulatedFirmware::fromProfileFile(path);
        } catch (const PlatformError& error) {
            return {path, error.what()};
        }
        return {path, "loaded"};
    };
    const auto [wrongType, wrongTypeError] = fileError("backend-wrong-type.json");
    QCOMPARE(wrongTypeError,
             "Simulated firmware profile " + wrongType +
                 ": key \"fans[0].rpm\" must be an integer, null or a timeline [[t, v], ...]");
    const auto [overflow, overflowError] = fileError("backend-number-overflow.json");
    QCOMPARE(overflowError,
             "Simulated firmware profile " + overflow +
                 ": parse error at line 3, column 29: number overflow parsing '1e400'");
    QTemporaryDir dir;
    // A directory is a special case because on Linux it can be opened for reading and fails only
    // when it is read; that too has to end in a PlatformError.
    QVERIFY_THROWS_EXCEPTION(PlatformError,
                             SimulatedFirmware::fromProfileFile(dir.path().toStdString()));
}

void TestSimulated::timelines_data() {
    QTest::addColumn<double>("time");
    // In this column nullopt is an expected reading, namely that the firmware has no value, and
    // not a gap in the table.
    QTest::addColumn<std::optional<int>>("temperature");
    QTest::addColumn<std::optional<int>>("rpm");

    const std::optional<int> absent;
    QTest::newRow("before the first entry") << -1.0 << absent << absent;
    QTest::newRow("at the first entry")
        << 0.0 << std::optional<int>(60) << std::optional<int>(2600);
    // An entry holds until the time of the next one, without interpolation: at 12.4 s the 60 of
    // second 0 still counts, and at 12.5 s the reading jumps to 91.
    QTest::newRow("between entries") << 12.4 << std::optional<int>(60) << std::optional<int>(2600);
    QTest::newRow("at a fractional time")
        << 12.5 << std::optional<int>(91) << std::optional<int>(2600);
    QTest::newRow("null entry") << 30.0 << std::optional<int>(91) << absent;
    // The profile lists the entry for 40 s before the one for 12.5 s, so this row and the ones at
    // 12.5 s and 30 s hold only if the entries are taken by time and not in written order.
    QTest::newRow("last entry") << 40.0 << std::optional<int>(65) << absent;
    QTest::newRow("long after") << 1.0e6 << std::optional<int>(65) << absent;
}

void TestSimulated::timelines() {
    QFETCH(double, time);
    QFETCH(std::optional<int>, temperature);
    QFETCH(std::optional<int>, rpm);

    auto sim = SimulatedFirmware::fromProfileText(
        R"({"fans": [{"id": 50, "sensors": [6], "rpm": [[0, 2600], [30, null]]}],
            "temperatures": {"6": [[0, 60], [40, 65], [12.5, 91]]}})");
    ManualClock clock;
    // The clock stands at 0 when it is installed and is moved afterwards, so its readings are
    // directly the times in the profile.
    sim->setClock(clock.function());
    DOVOWmiWrapper wrapper(sim);
    *clock.now = time;
    QCOMPARE(wrapper.GetSensorTemperature(6), temperature);
    QCOMPARE(wrapper.GetFanRPM(50), rpm);
}

void TestSimulated::fixedAnswers() {
    // The keys of the answers are whole argument words. Sensor 6 is asked for with 0x00000604,
    // that is 6 * 256 + 4, and fan 51, or 0x33, appears the same way in 0x00003301.
    auto sim = SimulatedFirmware::fromProfileText(
        R"({"fans": [{"id": 51, "sensors": [6, 7], "count": 2}],
            "answers": {"0x00003301": -5, "0x00000604": "text", "0x00000704": "error",
                        "0x00003305": null, "0x0000a001": 1, "0x00003306": 4294967295}})");
    DOVOWmiWrapper wrapper(sim);
    // The fixed answer takes precedence over the fan's own count of 2 and comes back unchanged
    // although it is negative.
    QCOMPARE(wrapper.GetFanRelatedSensorsCountById(51), -5);
    // Fan 51 is in the profile, yet it must not be listed while its number of sensors reads -5.
    QVERIFY(wrapper.GetFanIdsAndRelatedSensorsIds().empty());
    QCOMPARE(wrapper.GetSensorTemperature(6), std::nullopt);
    QVERIFY_THROWS_EXCEPTION(PlatformError, wrapper.GetSensorTemperature(7));
    QCOMPARE(wrapper.GetFanRPM(51), std::nullopt);
    // 4294967295 does not fit a signed 32-bit integer. It must come back as no value, and the
    // record below shows "none" for it too.
    QCOMPARE(wrapper.GetFanRPMPercent(51), std::nullopt);
    DiagnosticCapture printed;
    // Two calls are made here, and their answers are the last two of the tail, 1 and 0. The 1 is
    // the fixed answer to 0x0000a001: it leads to the printed line, but the mode still counts as
    // applied.
    QVERIFY(wrapper.ApplyThermalMode(DOVOWmiWrapper::ThermalMode::Balanced));
    QCOMPARE(printed.lines, std::vector<std::string>{"Balanced mode patch: False"});

    std::vector<std::string> answers;
    for (const auto& call : sim->calls()) {
        answers.push_back(call.answer);
    }
    QCOMPARE(answers.front(), "-5");
    const std::vector<std::string> tail{"text", "error", "none", "none", "1", "0"};
    // Only the first answer and the last six are compared, so the test does not depend on how many
    // calls it takes to list the fans in between.
    QCOMPARE(std::vector<std::string>(answers.end() - 6, answers.end()), tail);
}

void TestSimulated::modesAndBoosts() {
    auto sim = SimulatedFirmware::fromProfileText(R"({"refuseModes": [171]})");
    DOVOWmiWrapper wrapper(sim);
    QVERIFY(wrapper.ApplyThermalMode(DOVOWmiWrapper::ThermalMode::Custom));
    QCOMPARE(sim->modeCode(), 0);
    QCOMPARE(wrapper.ApplyThermalMode(DOVOWmiWrapper::ThermalMode::G_Mode), false);
    // A refused mode has to leave the one before it in force, so the code is still the 0 of Custom
    // and not 171.
    QCOMPARE(sim->modeCode(), 0);
    QVERIFY(wrapper.SetAddonSpeedPercent(50, 80));
    QCOMPARE(sim->fanBoost(50), 80);
    // A profile that says nothing about fans still has 49 and 50, as missingMethods() shows, so 50
    // takes a boost and 60 is refused.
    QCOMPARE(wrapper.SetAddonSpeedPercent(60, 80), false);

    auto stubborn = SimulatedFirmware::fromProfileText(R"({"refuseBoost": true})");
    DOVOWmiWrapper refusing(stubborn);
    QCOMPARE(refusing.SetAddonSpeedPercent(49, 10), false);
    // A refusal must not store the value: the boost is still 0 and not 10.
    QCOMPARE(stubborn->fanBoost(49), 0);
}

void TestSimulated::missingMethods() {
    auto sim = SimulatedFirmware::fromProfileText(R"({"methods": ["GetFanSensors"]})");
    auto thermal = makeSimulatedThermal(sim);
    // The fans are found with GetFanSensors as the one method available, so building the facade
    // does not depend on the others.
    QCOMPARE(thermal->fanIds(), (std::vector<int>{49, 50}));
    // Building the facade has made calls of its own. They are dropped here so that the empty
    // record below speaks for the next two requests alone.
    sim->clearCalls();
    QCOMPARE(thermal->getFanRelatedTemp(0), std::nullopt);
    QCOMPARE(thermal->setFanSpeed(0, 10), false);
    // The facade has to notice that the methods are missing before it calls them: a failed attempt
    // would be in the record as well.
    QVERIFY(sim->calls().empty());
    // Invoked anyway, the missing method fails as the platform would.
    QVERIFY_THROWS_EXCEPTION(PlatformError, sim->invoke("Thermal_Control", 0x9701));
}

void TestSimulated::testControls() {
    auto sim = SimulatedFirmware::builtIn();
    DOVOWmiWrapper wrapper(sim);
    // A value set by hand replaces that of the model, so exactly 97 can be expected although no
    // clock is set.
    sim->setTemperature(2, 97);
    sim->setFanRPM(49, std::nullopt);
    QCOMPARE(wrapper.GetSensorTemperature(2), 97);
    QCOMPARE(wrapper.GetFanRPM(49), std::nullopt);
    sim->setTemperature(2, std::nullopt);
    QCOMPARE(wrapper.GetSensorTemperature(2), std::nullopt);

    sim->setFailing(true);
    QVERIFY_THROWS_EXCEPTION(PlatformError, wrapper.GetSensorTemperature(1));
    sim->setFailing(false);
    QVERIFY(wrapper.GetSensorTemperature(1));

    const auto calls = sim->calls();
    // The record holds three readings before the failure, the failed one at index 3 and the one
    // after it. A call that throws is recorded too, with "error" as its answer.
    QCOMPARE(calls.size(), 5u);
    QCOMPARE(calls[3], (SimulatedFirmware::Call{"Thermal_Information", 0x104, "error"}));
    sim->clearCalls();
    QVERIFY(sim->calls().empty());

    // Switching the record off changes nothing in the answers, as the reading in the next line
    // shows; only the list stays empty.
    sim->setRecordingCalls(false);
    QVERIFY(wrapper.GetSensorTemperature(1));
    QVERIFY(sim->calls().empty());
}

void TestSimulated::logFormat() {
    QTemporaryDir dir;
    const QString path = dir.filePath("calls.log");
    auto sim = SimulatedFirmware::fromProfileText(
        R"({"temperatures": {"1": 55, "2": null}, "answers": {"0x00000304": "text"}})");
    sim->setLogPath(path.toStdString());
    DOVOWmiWrapper wrapper(sim);
    wrapper.GetSensorTemperature(1);
    wrapper.GetSensorTemperature(2);
    wrapper.GetSensorTemperature(3);
    sim->setFailing(true);
    // The word in the log is built from the lowest byte up: 02 for this call, then the fan 99, or
    // 0x63, then the percentage 255, or 0xFF. This gives 0x00FF6302, and the line is written
    // although the call throws.
    QVERIFY_THROWS_EXCEPTION(PlatformError, wrapper.SetAddonSpeedPercent(99, 255));

    // The simulation is still alive at this point, so each line must have reached the file by the
    // end of its call and not just when the log is closed.
    QFile log(path);
    QVERIFY(log.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(log.readAll()), "Thermal_Information 0x00000104 -> 55\n"
                                               "Thermal_Information 0x00000204 -> none\n"
                                               "Thermal_Information 0x00000304 -> text\n"
                                               "Thermal_Control 0x00FF6302 -> error\n");
    // A path that cannot be written has to be reported when it is set, not at the first call to be
    // logged.
    QVERIFY_THROWS_EXCEPTION(PlatformError, sim->setLogPath(dir.path().toStdString()));
}

void TestSimulated::builtInStaysPlausible_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("boost");

    QTest::newRow("Balanced") << 151 << 0;
    QTest::newRow("G_Mode") << 171 << 0;
    QTest::newRow("Custom without boost") << 0 << 0;
    QTest::newRow("Custom full boost") << 0 << 120;
}

void TestSimulated::builtInStaysPlausible() {
    QFETCH(int, mode);
    QFETCH(int, boost);

    DiagnosticCapture printed;
    auto sim = SimulatedFirmware::builtIn();
    ManualClock clock;
    sim->setClock(clock.function());
    DOVOWmiWrapper wrapper(sim);
    QVERIFY(wrapper.ApplyThermalMode(static_cast<DOVOWmiWrapper::ThermalMode>(mode)));
    QVERIFY(wrapper.SetAddonSpeedPercent(49, boost));
    QVERIFY(wrapper.SetAddonSpeedPercent(50, boost));
    // Read while the clock is still at 0, so the first pass of the loop compares the reading with
    // itself.
    int previous = *wrapper.GetSensorTemperature(1);
    // Three hours in steps of one second, both ends included, make 10801 passes. The step must
    // stay at one second, because the check for smoothness below compares neighbouring readings.
    for (int second = 0; second <= 3 * 3600; ++second) {
        *clock.now = second;
        for (const int sensor : {1, 2}) {
            const auto temperature = wrapper.GetSensorTemperature(sensor);
            QVERIFY(temperature);
            QVERIFY2(*temperature >= 40 && *temperature <= 80,
                     qPrintable(QString("%1 at %2 s").arg(*temperature).arg(second)));
        }
        // Smooth: never more than a degree per second.
        const int cpu = *wrapper.GetSensorTemperature(1);
        QVERIFY(std::abs(cpu - previous) <= 1);
        previous = cpu;
        const auto rpm = wrapper.GetFanRPM(50);
        // The optional is tested first, because reading the speed out of an empty one would be
        // undefined behaviour.
        QVERIFY(rpm && *rpm >= 1000 && *rpm <= 6000);
    }
}

void TestSimulated::builtInRespondsToCooling() {
    // Mean temperature over ten minutes, after settling, in each regime.
    DiagnosticCapture printed;
    // Each call builds its own simulation and clock, so that neither the mode nor the boost of one
    // regime carries over into the next.
    const auto meanTemperature = [](int mode, int boost) {
        auto sim = SimulatedFirmware::builtIn();
        ManualClock clock;
        sim->setClock(clock.function());
        DOVOWmiWrapper wrapper(sim);
        wrapper.ApplyThermalMode(static_cast<DOVOWmiWrapper::ThermalMode>(mode));
        wrapper.SetAddonSpeedPercent(49, boost);
        double sum = 0;
        // The first sample is taken at 120 s and the last at 719 s. That makes 600 samples, the
        // divisor used below, so the two have to change together.
        for (int second = 120; second < 720; ++second) {
            *clock.now = second;
            sum += *wrapper.GetSensorTemperature(1);
        }
        // The speed is a single reading with the clock still at 719 s, not a mean. It is that of
        // fan 49, the one that received the boost.
        return std::pair{sum / 600, *wrapper.GetFanRPM(49)};
    };
    const auto [gMode, gRpm] = meanTemperature(171, 0);
    const auto [balanced, balancedRpm] = meanTemperature(151, 0);
    const auto [customIdle, customIdleRpm] = meanTemperature(0, 0);
    const auto [customBoost, customBoostRpm] = meanTemperature(0, 120);
    QVERIFY2(gMode < balanced && balanced < customIdle,
             qPrintable(QString("%1 %2 %3").arg(gMode).arg(balanced).arg(customIdle)));
    QVERIFY(customBoost < customIdle);
    // The cooler regimes must also be the ones with the faster fan; otherwise the lower
    // temperatures could come from something other than cooling.
    QVERIFY(gRpm > balancedRpm && customBoostRpm > customIdleRpm);
}

void TestSimulated::builtInIsDeterministic() {
    // The two runs share no object and both start at second 0, so their readings can be equal only
    // if the model depends on nothing but the clock and the calls made.
    std::vector<std::optional<int>> runs[2];
    for (auto& readings : runs) {
        auto sim = SimulatedFirmware::builtIn();
        ManualClock clock;
        sim->setClock(clock.function());
        DOVOWmiWrapper wrapper(sim);
        // The step of 7 reaches 210 exactly, as 30 * 7. A step that jumped over it would leave out
        // the change of mode, and both runs would still agree.
        for (int second = 0; second < 600; second += 7) {
            *clock.now = second;
            if (second == 210) {
                wrapper.ApplyThermalMode(DOVOWmiWrapper::ThermalMode::G_Mode);
            }
            readings.push_back(wrapper.GetSensorTemperature(2));
            readings.push_back(wrapper.GetFanRPM(50));
        }
    }
    QCOMPARE(runs[0], runs[1]);
}

QTEST_GUILESS_MAIN(TestSimulated)
#include "tst_backend_simulated.moc"
