// SPDX-License-Identifier: GPL-3.0-or-later
#include "DOVOWmiWrapper.h"
#include "PlatformError.h"
#include "backend_fakes.h"

#include <QTest>

using Mode = DOVOWmiWrapper::ThermalMode;
using Request = std::function<std::optional<int>(DOVOWmiWrapper&)>;
// Checks the firmware wrapper by the words it sends and by how it reads the answers. Each test
// creates a ScriptedFirmware, hands it to a wrapper and compares the recorded calls, so a missing
// or additional request is noticed as well as a wrong result. Requests are stored in table rows as
// callables of one common type, which lets a single test body cover readings and settings alike.
// The later tests cover state and sequence: the one-time probe before Balanced is first applied,
// and discovery, which counts sensors for all fans before asking for sensor ids.
Q_DECLARE_METATYPE(Request)
Q_DECLARE_METATYPE(OutParameter)
Q_DECLARE_METATYPE(std::optional<int>)

namespace {

// Turns the recorded words into the list type used by the test columns, keeping their order.
QList<quint32> wordsOf(const ScriptedFirmware& firmware) {
    QList<quint32> words;
    for (const std::uint32_t word : firmware.words()) {
        words.append(word);
    }
    return words;
}

// Lets calls that return bool share the Request type with calls that return a reading. A refusal
// becomes 0 and not an absent value, so the two remain distinguishable.
std::optional<int> asResult(bool accepted) {
    return accepted ? 1 : 0;
}

// The cast checks nothing, which is intended: invalidModeIsRejected uses it to build values that
// are not modes.
Mode modeOf(int code) {
    return static_cast<Mode>(code);
}

} // namespace

// Each test makes its own firmware and wrapper, because the wrapper remembers its probe and the
// firmware records calls across requests.
class TestWrapper : public QObject {
    Q_OBJECT

private slots:
    void argumentWords_data();
    void argumentWords();
    void idOutOfRangeMakesNoCall_data();
    void idOutOfRangeMakesNoCall();
    void answerNormalisation_data();
    void answerNormalisation();
    void missingMethodAnswersAbsent();
    void platformErrorsPassThrough();
    void invocationWithoutOutParameterIsAnError();
    void balancedProbe_data();
    void balancedProbe();
    void probeRetriedAfterPlatformError();
    void invalidModeIsRejected();
    void modeNames_data();
    void modeNames();
    void discovery();
    void discoveryEdges_data();
    void discoveryEdges();
};

// A word is built from bytes: the request code lowest, then the id, then a second argument. The
// rows concentrate on the limits of each byte.
void TestWrapper::argumentWords_data() {
    QTest::addColumn<Request>("request");
    QTest::addColumn<QString>("method");
    QTest::addColumn<quint32>("word");

    // Taking a Request parameter converts each lambda to the column's type. A lambda streamed
    // directly would have a type of its own, which the column does not accept.
    const auto row = [](const char* name, Request request, const char* method, quint32 word) {
        QTest::newRow(name) << request << QString(method) << word;
    };
    row(
        "temperature 1", [](auto& w) { return w.GetSensorTemperature(1); }, "Thermal_Information",
        0x00000104);
    // 48, or 0x30, is the highest sensor id; the next number, 49, already belongs to the fans.
    row(
        "temperature 48", [](auto& w) { return w.GetSensorTemperature(48); }, "Thermal_Information",
        0x00003004);
    row(
        "rpm 49", [](auto& w) { return w.GetFanRPM(49); }, "Thermal_Information", 0x00003105);
    // Differs from the plain speed reading only in the request code, 6 instead of 5.
    row(
        "rpm percent 49", [](auto& w) { return w.GetFanRPMPercent(49); }, "Thermal_Information",
        0x00003106);
    row(
        "sensor count 49", [](auto& w) { return w.GetFanRelatedSensorsCountById(49); },
        "GetFanSensors", 0x00003101);
    // Code 2 asks for a sensor id, and the index goes into the third byte: index 1 of fan 0x31
    // gives 0x00013102.
    row(
        "sensor 49 index 1", [](auto& w) { return w.GetFanRelatdSensorsById(49, 1); },
        "GetFanSensors", 0x00013102);
    // 257 is 0x101, and only its low byte 0x01 is sent, so the word equals that for index 1.
    // Without the mask the excess bit would spill into the fourth byte.
    row(
        "sensor index sent as its low byte",
        [](auto& w) { return w.GetFanRelatdSensorsById(49, 257); }, "GetFanSensors", 0x00013102);
    // Code 0 leaves only the request code 1 in the word. A single call also shows that Custom does
    // not trigger the Balanced probe.
    row(
        "apply Custom", [](auto& w) { return asResult(w.ApplyThermalMode(Mode::Custom)); },
        "Thermal_Control", 0x00000001);
    row(
        "apply G_Mode", [](auto& w) { return asResult(w.ApplyThermalMode(Mode::G_Mode)); },
        "Thermal_Control", 0x0000AB01);
    row(
        "speed 50 100", [](auto& w) { return asResult(w.SetAddonSpeedPercent(50, 100)); },
        "Thermal_Control", 0x00643202);
    // Values above 100 percent are sent unchanged as long as they fit into a byte; 120 is 0x78.
    row(
        "speed 120", [](auto& w) { return asResult(w.SetAddonSpeedPercent(49, 120)); },
        "Thermal_Control", 0x00783102);
    row(
        "speed 255", [](auto& w) { return asResult(w.SetAddonSpeedPercent(49, 255)); },
        "Thermal_Control", 0x00FF3102);
    // Without the clamp, the low byte of 256 would be 0 and the fan would get the lowest speed
    // instead of the highest.
    row(
        "speed 256 clamped", [](auto& w) { return asResult(w.SetAddonSpeedPercent(49, 256)); },
        "Thermal_Control", 0x00FF3102);
    row(
        "speed 300 clamped", [](auto& w) { return asResult(w.SetAddonSpeedPercent(49, 300)); },
        "Thermal_Control", 0x00FF3102);
    row(
        "speed 0", [](auto& w) { return asResult(w.SetAddonSpeedPercent(49, 0)); },
        "Thermal_Control", 0x00003102);
    // Negative speeds are not clamped to 0: just their low byte is kept, so -1 is sent as 0xFF,
    // the same as 255.
    row(
        "speed -1 masked", [](auto& w) { return asResult(w.SetAddonSpeedPercent(49, -1)); },
        "Thermal_Control", 0x00FF3102);
    // The low byte of -256 is 0, so this negative value is sent as speed 0.
    row(
        "speed -256 masked", [](auto& w) { return asResult(w.SetAddonSpeedPercent(49, -256)); },
        "Thermal_Control", 0x00003102);
}

void TestWrapper::argumentWords() {
    QFETCH(Request, request);
    QFETCH(QString, method);
    QFETCH(quint32, word);

    auto firmware = std::make_shared<ScriptedFirmware>();
    DOVOWmiWrapper wrapper(firmware);
    // Creating a wrapper must not contact the firmware, otherwise the single call counted below
    // could not be attributed to the request.
    QVERIFY(firmware->calls.empty());
    // The result is ignored on purpose; answerNormalisation covers the answers.
    request(wrapper);
    QCOMPARE(firmware->calls.size(), 1u);
    QCOMPARE(QString::fromStdString(firmware->calls[0].first), method);
    QCOMPARE(firmware->calls[0].second, word);
}

// Sensor ids run from 1 to 48 and fan ids from 49 to 99. The rows sit just outside these limits,
// where a comparison that is off by one would show.
void TestWrapper::idOutOfRangeMakesNoCall_data() {
    QTest::addColumn<Request>("request");
    QTest::addColumn<std::optional<int>>("expected");

    const std::optional<int> absent;
    // Setting a speed reports a refusal as false, which asResult turns into 0, whereas a reading
    // is absent.
    const std::optional<int> refused = 0;
    QTest::newRow("temperature 0")
        << Request([](auto& w) { return w.GetSensorTemperature(0); }) << absent;
    QTest::newRow("temperature 49")
        << Request([](auto& w) { return w.GetSensorTemperature(49); }) << absent;
    QTest::newRow("temperature -1")
        << Request([](auto& w) { return w.GetSensorTemperature(-1); }) << absent;
    QTest::newRow("rpm 48") << Request([](auto& w) { return w.GetFanRPM(48); }) << absent;
    QTest::newRow("rpm 100") << Request([](auto& w) { return w.GetFanRPM(100); }) << absent;
    QTest::newRow("rpm percent 100")
        << Request([](auto& w) { return w.GetFanRPMPercent(100); }) << absent;
    QTest::newRow("count 48") << Request([](auto& w) {
        return w.GetFanRelatedSensorsCountById(48);
    }) << absent;
    QTest::newRow("sensor of fan 100")
        << Request([](auto& w) { return w.GetFanRelatdSensorsById(100, 0); }) << absent;
    QTest::newRow("speed of fan 100")
        << Request([](auto& w) { return asResult(w.SetAddonSpeedPercent(100, 50)); }) << refused;
    QTest::newRow("speed of fan 48")
        << Request([](auto& w) { return asResult(w.SetAddonSpeedPercent(48, 50)); }) << refused;
}

void TestWrapper::idOutOfRangeMakesNoCall() {
    QFETCH(Request, request);
    QFETCH(std::optional<int>, expected);

    auto firmware = std::make_shared<ScriptedFirmware>();
    DOVOWmiWrapper wrapper(firmware);
    QCOMPARE(request(wrapper), expected);
    // The range check has to come before the invocation: an id outside the range must not reach
    // the firmware at all.
    QVERIFY(firmware->calls.empty());
}

// Each answer is judged twice: as a reading, which may be any integer that fits into int except
// the "no answer" value, and as the result of a setting, which succeeds only on integer 0.
void TestWrapper::answerNormalisation_data() {
    QTest::addColumn<OutParameter>("answer");
    QTest::addColumn<std::optional<int>>("reading");
    QTest::addColumn<bool>("accepted");

    const std::optional<int> absent;
    QTest::newRow("-1") << OutParameter(std::int64_t{-1}) << absent << false;
    // 4294967295 has the same 32 bits as -1, so the unsigned form also means no answer.
    QTest::newRow("4294967295") << OutParameter(std::int64_t{4294967295}) << absent << false;
    QTest::newRow("0") << OutParameter(std::int64_t{0}) << std::optional<int>(0) << true;
    // A valid reading but not a success: for a setting, any integer other than 0 is a refusal.
    QTest::newRow("55") << OutParameter(std::int64_t{55}) << std::optional<int>(55) << false;
    // Only -1 is special among the negative numbers; -5 is passed on as a reading.
    QTest::newRow("-5") << OutParameter(std::int64_t{-5}) << std::optional<int>(-5) << false;
    // One less than the all-ones value, so it is an ordinary number, but too large for int. It
    // becomes absent instead of wrapping to -2.
    QTest::newRow("beyond int") << OutParameter(std::int64_t{4294967294}) << absent << false;
    QTest::newRow("floating") << OutParameter(55.0) << absent << false;
    // The type decides before the value does: 0.0 is not integer 0, so the setting is not
    // accepted, and the same holds for false.
    QTest::newRow("floating zero") << OutParameter(0.0) << absent << false;
    QTest::newRow("text") << OutParameter(std::string("55")) << absent << false;
    QTest::newRow("boolean") << OutParameter(false) << absent << false;
    QTest::newRow("no value") << OutParameter(std::monostate{}) << absent << false;
}

void TestWrapper::answerNormalisation() {
    QFETCH(OutParameter, answer);
    QFETCH(std::optional<int>, reading);
    QFETCH(bool, accepted);

    auto firmware = std::make_shared<ScriptedFirmware>();
    // Only the first out-parameter is the answer.
    firmware->script = [answer](const std::string&, std::uint32_t) {
        // The second value, 7, is a decoy. If it were used, readings would become 7 and each
        // setting would fail.
        return std::vector<OutParameter>{answer, std::int64_t{7}};
    };
    DOVOWmiWrapper wrapper(firmware);
    QCOMPARE(wrapper.GetSensorTemperature(1), reading);
    QCOMPARE(wrapper.GetFanRPM(49), reading);
    QCOMPARE(wrapper.GetFanRelatdSensorsById(49, 0), reading);
    QCOMPARE(wrapper.SetAddonSpeedPercent(49, 10), accepted);
    // G_Mode is applied without a probe, so this result rests on one answer only.
    QCOMPARE(wrapper.ApplyThermalMode(Mode::G_Mode), accepted);
}

// An instance may lack a method. Requests that need it then act as if no answer had come, without
// attempting a call and without an exception.
void TestWrapper::missingMethodAnswersAbsent() {
    DiagnosticCapture printed;
    auto firmware = std::make_shared<ScriptedFirmware>();
    // Leaves out Thermal_Information and Thermal_Control, the methods behind readings and
    // settings.
    firmware->methods = {"GetFanSensors"};
    DOVOWmiWrapper wrapper(firmware);

    QCOMPARE(wrapper.GetSensorTemperature(1), std::nullopt);
    QCOMPARE(wrapper.GetFanRPM(49), std::nullopt);
    QCOMPARE(wrapper.SetAddonSpeedPercent(49, 10), false);
    // Both the probe and the apply need the missing method. The probe counts as refused, which is
    // printed, and the apply returns false.
    QCOMPARE(wrapper.ApplyThermalMode(Mode::Balanced), false);
    QVERIFY(firmware->calls.empty());
    QCOMPARE(printed.lines, std::vector<std::string>{"Balanced mode patch: False"});
    // The one method that exists still works: the script's default answer is 0, a real count and
    // not an absent one.
    QCOMPARE(wrapper.GetFanRelatedSensorsCountById(49), 0);
    QCOMPARE(firmware->calls.size(), 1u);
}

// A platform error is different from a missing answer: it has to reach the caller unchanged, from
// single requests as well as from discovery.
void TestWrapper::platformErrorsPassThrough() {
    DiagnosticCapture printed;
    auto firmware = std::make_shared<ScriptedFirmware>();
    firmware->script = [](const std::string&, std::uint32_t) -> std::vector<OutParameter> {
        throw PlatformError("Generic failure");
    };
    DOVOWmiWrapper wrapper(firmware);
    QVERIFY_THROWS_EXCEPTION(PlatformError, wrapper.GetSensorTemperature(1));
    QVERIFY_THROWS_EXCEPTION(PlatformError, wrapper.SetAddonSpeedPercent(49, 1));
    // Discovery stops at its first failing request, so it adds just one call to the total below
    // instead of 51.
    QVERIFY_THROWS_EXCEPTION(PlatformError, wrapper.GetFanIdsAndRelatedSensorsIds());
    // Written out as try and catch because the message is checked too: it must arrive without
    // additions.
    try {
        wrapper.GetFanRPM(50);
        QFAIL("no error");
    } catch (const PlatformError& error) {
        QCOMPARE(std::string(error.what()), "Generic failure");
    }
    // One call each: nothing is retried.
    QCOMPARE(firmware->calls.size(), 4u);
    QVERIFY(printed.lines.empty());
}

// A method that returns no out-parameter at all breaks the protocol and raises an error, unlike an
// out-parameter without a value, which is read as absent.
void TestWrapper::invocationWithoutOutParameterIsAnError() {
    auto firmware = std::make_shared<ScriptedFirmware>();
    firmware->script = [](const std::string&, std::uint32_t) {
        return std::vector<OutParameter>{};
    };
    DOVOWmiWrapper wrapper(firmware);
    QVERIFY_THROWS_EXCEPTION(PlatformError, wrapper.GetSensorTemperature(1));
}

// The first Balanced request tries code 160 (0xA0). If the firmware accepts it, 160 is used for
// Balanced from then on, otherwise 151 (0x97). The rows list the modes to apply and the words this
// must produce.
void TestWrapper::balancedProbe_data() {
    QTest::addColumn<OutParameter>("answerTo160");
    QTest::addColumn<OutParameter>("answerTo151");
    QTest::addColumn<QList<int>>("modes");
    QTest::addColumn<QList<quint32>>("words");
    QTest::addColumn<QList<bool>>("results");
    QTest::addColumn<QStringList>("printed");

    const OutParameter zero = std::int64_t{0};
    const OutParameter one = std::int64_t{1};
    const OutParameter none = std::int64_t{-1};
    const int balanced = 151;
    // Two requests send three words: the probe, then one apply each. The first apply follows the
    // probe even though the same word has just been accepted.
    QTest::newRow("160 accepted") << zero << zero << QList<int>{balanced, balanced}
                                  << QList<quint32>{0xA001, 0xA001, 0xA001}
                                  << QList<bool>{true, true}
                                  << QStringList{"Balanced mode patch: 160"};
    // A refused probe is remembered as well: 0xA001 is sent once and each of the three requests
    // then uses 0x9701.
    QTest::newRow("160 refused") << one << zero << QList<int>{balanced, balanced, balanced}
                                 << QList<quint32>{0xA001, 0x9701, 0x9701, 0x9701}
                                 << QList<bool>{true, true, true}
                                 << QStringList{"Balanced mode patch: False"};
    // An absent answer counts as a refusal, not as a reason to probe again.
    QTest::newRow("160 unanswered")
        << none << zero << QList<int>{balanced} << QList<quint32>{0xA001, 0x9701}
        << QList<bool>{true} << QStringList{"Balanced mode patch: False"};
    // The fallback code is refused too, so both results are false. The failure does not reopen the
    // probe, as the second request sends only 0x9701.
    QTest::newRow("result is that of the apply")
        << one << one << QList<int>{balanced, balanced} << QList<quint32>{0xA001, 0x9701, 0x9701}
        << QList<bool>{false, false} << QStringList{"Balanced mode patch: False"};
    // Applying G_Mode leaves the probe open, so it happens at the second request. Applying Custom
    // in between does not discard its outcome.
    QTest::newRow("G_Mode first, then Balanced probes")
        << zero << zero << QList<int>{171, balanced, 0, balanced}
        << QList<quint32>{0xAB01, 0xA001, 0xA001, 0x0001, 0xA001}
        << QList<bool>{true, true, true, true} << QStringList{"Balanced mode patch: 160"};
    QTest::newRow("Custom and G_Mode never probe")
        << zero << zero << QList<int>{0, 171, 0} << QList<quint32>{0x0001, 0xAB01, 0x0001}
        << QList<bool>{true, true, true} << QStringList{};
}

void TestWrapper::balancedProbe() {
    QFETCH(OutParameter, answerTo160);
    QFETCH(OutParameter, answerTo151);
    QFETCH(QList<int>, modes);
    QFETCH(QList<quint32>, words);
    QFETCH(QList<bool>, results);
    QFETCH(QStringList, printed);

    DiagnosticCapture capture;
    auto firmware = std::make_shared<ScriptedFirmware>();
    firmware->script =
        ScriptedFirmware::answers({{0xA001, answerTo160}, {0x9701, answerTo151}}, std::int64_t{0});
    DOVOWmiWrapper wrapper(firmware);
    QList<bool> actual;
    for (const int mode : modes) {
        actual.append(wrapper.ApplyThermalMode(modeOf(mode)));
    }
    QCOMPARE(actual, results);
    QCOMPARE(wordsOf(*firmware), words);
    QStringList lines;
    for (const auto& line : capture.lines) {
        lines.append(QString::fromStdString(line));
    }
    QCOMPARE(lines, printed);

    // The state belongs to the object: a new wrapper probes again.
    firmware->calls.clear();
    // Created after the printed lines have been compared, because its own probe prints another
    // line that would otherwise upset that check.
    DOVOWmiWrapper second(firmware);
    second.ApplyThermalMode(Mode::Balanced);
    // value(0) yields 0 for an empty list, so if nothing was sent the comparison fails cleanly
    // instead of reading past the end.
    QCOMPARE(wordsOf(*firmware).value(0), 0xA001u);
}

// An error during the probe says nothing about whether 160 is accepted, so no outcome may be
// remembered or printed. The next Balanced request has to probe again.
void TestWrapper::probeRetriedAfterPlatformError() {
    DiagnosticCapture printed;
    auto firmware = std::make_shared<ScriptedFirmware>();
    bool fail = true;
    // The flag is captured by reference, so changing it below switches the same firmware from
    // failing to accepting.
    firmware->script = [&fail](const std::string&, std::uint32_t) -> std::vector<OutParameter> {
        if (fail) {
            throw PlatformError("RPC server unavailable");
        }
        return {std::int64_t{0}};
    };
    DOVOWmiWrapper wrapper(firmware);
    QVERIFY_THROWS_EXCEPTION(PlatformError, wrapper.ApplyThermalMode(Mode::Balanced));
    // Only the probe was sent: its exception ends the request before the mode is applied.
    QCOMPARE(wordsOf(*firmware), (QList<quint32>{0xA001}));
    QVERIFY(printed.lines.empty());

    fail = false;
    QVERIFY(wrapper.ApplyThermalMode(Mode::Balanced));
    QVERIFY(wrapper.ApplyThermalMode(Mode::Balanced));
    // In order: the failed probe, the repeated probe, and one apply for each of the two successful
    // requests.
    QCOMPARE(wordsOf(*firmware), (QList<quint32>{0xA001, 0xA001, 0xA001, 0xA001}));
    QCOMPARE(printed.lines, std::vector<std::string>{"Balanced mode patch: 160"});
}

void TestWrapper::invalidModeIsRejected() {
    DiagnosticCapture printed;
    auto firmware = std::make_shared<ScriptedFirmware>();
    DOVOWmiWrapper wrapper(firmware);
    // 160 matters most here: it is the code that the probe sends, yet callers may not pass it as a
    // mode.
    for (const int code : {1, 160, 150, 255}) {
        try {
            wrapper.ApplyThermalMode(modeOf(code));
            QFAIL("accepted a code that is not a mode");
        } catch (const std::invalid_argument& error) {
            QCOMPARE(std::string(error.what()),
                     "Invalid argument: mode is not instance of ThermalMode");
        }
    }
    // The check precedes the probe and the invocation, so a rejected value leaves no trace in the
    // firmware.
    QVERIFY(firmware->calls.empty());
    // The probe has not happened yet.
    wrapper.ApplyThermalMode(Mode::Balanced);
    // Two words, probe and apply, show that the rejected attempts did not use up the probe.
    QCOMPARE(wordsOf(*firmware), (QList<quint32>{0xA001, 0xA001}));
}

// A code of -1 marks a text that names no mode. Names must match exactly: a different case, an
// empty text or the number written as text is not accepted.
void TestWrapper::modeNames_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("code");

    QTest::newRow("Custom") << "Custom" << 0;
    QTest::newRow("Balanced") << "Balanced" << 151;
    QTest::newRow("G_Mode") << "G_Mode" << 171;
    QTest::newRow("lower case") << "g_mode" << -1;
    QTest::newRow("empty") << "" << -1;
    QTest::newRow("code as text") << "171" << -1;
}

void TestWrapper::modeNames() {
    QFETCH(QString, name);
    QFETCH(int, code);

    const auto mode = DOVOWmiWrapper::modeFromName(name.toStdString());
    QCOMPARE(mode.has_value(), code >= 0);
    // For known names the conversion is checked in both directions, so the two lookups cannot
    // drift apart unnoticed.
    if (mode) {
        QCOMPARE(static_cast<int>(*mode), code);
        QCOMPARE(DOVOWmiWrapper::modeName(*mode), name.toStdString());
    }
}

// Fixes both the result of discovery and the sequence of its requests.
void TestWrapper::discovery() {
    auto firmware = std::make_shared<ScriptedFirmware>();
    std::map<std::uint32_t, OutParameter> table{
        {DOVOWmiWrapper::argumentWord(1, 49), std::int64_t{2}},
        {DOVOWmiWrapper::argumentWord(1, 51), std::int64_t{1}},
        {DOVOWmiWrapper::argumentWord(2, 49, 0), std::int64_t{1}},
        {DOVOWmiWrapper::argumentWord(2, 49, 1), std::int64_t{2}},
        {DOVOWmiWrapper::argumentWord(2, 51, 0), std::int64_t{6}},
    };
    // Every other fan reports 0 or gives no answer, in turn.
    for (int fan = 50; fan <= 99; ++fan) {
        if (fan != 51) {
            // Odd ids answer 0 and even ids answer -1. Both must keep a fan off the list, and the
            // scan has to continue past them to reach fan 51.
            table[DOVOWmiWrapper::argumentWord(1, fan)] =
                fan % 2 ? OutParameter(std::int64_t{0}) : OutParameter(std::int64_t{-1});
        }
    }
    firmware->script = ScriptedFirmware::answers(table);
    DOVOWmiWrapper wrapper(firmware);

    const auto fans = wrapper.GetFanIdsAndRelatedSensorsIds();
    const DOVOWmiWrapper::FanSensorsIds expected{{49, {1, 2}}, {51, {6}}};
    QCOMPARE(fans, expected);

    QList<quint32> words;
    for (int fan = 49; fan <= 99; ++fan) {
        // The shift binds tighter than the OR, so the fan id lands in the second byte: fan 49
        // gives 0x3101.
        words.append(0x01u | static_cast<quint32>(fan) << 8);
    }
    // Sensor ids are requested only after all 51 counts: index 0 and 1 of fan 49, then index 0 of
    // fan 51.
    words << 0x00003102 << 0x00013102 << 0x00003302;
    QCOMPARE(wordsOf(*firmware), words);
    QCOMPARE(firmware->calls[0].first, "GetFanSensors");
    QCOMPARE(firmware->calls.back().first, "GetFanSensors");

    firmware->calls.clear();
    const DOVOWmiWrapper::FanSensorsCount counts{{49, 2}, {51, 1}};
    QCOMPARE(wrapper.GetFanIdsAndRelatedSensorsCount(), counts);
    // Counting alone needs one request per fan id and no request for sensor ids.
    QCOMPARE(firmware->calls.size(), 51u);
}

// The count comes from the firmware and cannot be relied on to be sensible. sensorCalls is the
// number of id requests it should cause, sensorIds the number of ids that end up in the list.
void TestWrapper::discoveryEdges_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<OutParameter>("sensorAnswer");
    QTest::addColumn<bool>("listed");
    QTest::addColumn<int>("sensorCalls");
    QTest::addColumn<int>("sensorIds");

    const OutParameter seven = std::int64_t{7};
    // The positive count alone puts the fan on the list. Both indexes are asked, but no id comes
    // back, so its sensor list is empty.
    QTest::newRow("count 2, no sensor answers")
        << 2 << OutParameter(std::int64_t{-1}) << true << 2 << 0;
    QTest::newRow("count 2, non-integer answers") << 2 << OutParameter(1.5) << true << 2 << 0;
    QTest::newRow("count 0") << 0 << seven << false << 0 << 0;
    // A negative count is handled like 0: the fan is left out and no index is requested.
    QTest::newRow("count -5") << -5 << seven << false << 0 << 0;
    // Ids are not merged: three answers of 7 produce three entries.
    QTest::newRow("repeated sensor id listed again") << 3 << seven << true << 3 << 3;
    // The index byte tells 256 indexes apart; more would only repeat the same requests.
    QTest::newRow("huge count bounded by the index byte") << 100000 << seven << true << 256 << 256;
}

void TestWrapper::discoveryEdges() {
    QFETCH(int, count);
    QFETCH(OutParameter, sensorAnswer);
    QFETCH(bool, listed);
    QFETCH(int, sensorCalls);
    QFETCH(int, sensorIds);

    auto firmware = std::make_shared<ScriptedFirmware>();
    // The lambda captures the row's values by reference, so it may be called only while this
    // function is running; the wrapper and the firmware are local too.
    firmware->script = [&](const std::string&, std::uint32_t word) {
        if ((word & 0xFF) == 1) {
            // A count word has nothing above the fan id, so shifting out the request code leaves
            // the id itself: 0x3C01 gives 60. Other fans report 0, which leaves fan 60 as the only
            // candidate.
            return std::vector<OutParameter>{std::int64_t{(word >> 8) == 60 ? count : 0}};
        }
        return std::vector<OutParameter>{sensorAnswer};
    };
    DOVOWmiWrapper wrapper(firmware);
    const auto fans = wrapper.GetFanIdsAndRelatedSensorsIds();
    // The size is checked first, because the code below reads the first element when a fan is
    // expected.
    QCOMPARE(fans.size(), listed ? 1u : 0u);
    if (listed) {
        QCOMPARE(fans[0].first, 60);
        QCOMPARE(static_cast<int>(fans[0].second.size()), sensorIds);
    }
    // 51 count requests come on top in each row; for the huge count that makes 51 + 256 = 307
    // calls instead of more than 100000.
    QCOMPARE(static_cast<int>(firmware->calls.size()), 51 + sensorCalls);
}

// These tests need no GUI either, and the generated moc file is included because the test class is
// defined in this source file.
QTEST_GUILESS_MAIN(TestWrapper)
#include "tst_backend_wrapper.moc"
