// SPDX-License-Identifier: GPL-3.0-or-later
#include "DOVOThermal.h"
#include "FirmwareEnvironment.h"
#include "PlatformError.h"
#include "backend_fakes.h"
#include "sim/SimulatedFirmware.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>

// Checks how DOVOThermal turns fan positions into firmware words, picks hardware names and reports
// failures. The tests drive it with a simulated firmware built from JSON profiles, with a scripted
// firmware whose answers are keyed by argument word, or through the environment that the
// constructor uses to find its firmware. Discovery already runs in the constructor and makes calls
// of its own, so a test that counts words clears the call log first. Data-driven tests carry
// property maps and optional strings in their rows, which is why those types are declared to Qt's
// meta-type system here.
Q_DECLARE_METATYPE(InstanceProperties)
Q_DECLARE_METATYPE(std::optional<std::string>)

namespace {

const QString FIXTURES = QStringLiteral(ORVANE_TEST_FIXTURES);

// A typed empty optional for the data rows. QTest checks the type of a streamed value against its
// column, and std::nullopt has a type of its own that would not match std::optional<std::string>.
std::optional<std::string> absentName;

// For tests that look only at results: the simulator is handed straight to the facade, so its call
// log cannot be reached afterwards. Tests that inspect calls keep their own pointer to it.
std::unique_ptr<DOVOThermal> thermalOn(const std::string& profile) {
    return makeSimulatedThermal(SimulatedFirmware::fromProfileText(profile));
}

// A facade on a scripted instance with fixed hardware names.
struct ScriptedThermal {
    // Shared with the wrapper inside the facade, so a test can read the recorded calls while the
    // facade keeps using the same instance.
    std::shared_ptr<ScriptedFirmware> firmware = std::make_shared<ScriptedFirmware>();
    // Does not own: the source belongs to the facade once it is moved there, so this pointer must
    // not be used after thermal is gone.
    FixedHardwareInfo* names = nullptr;
    std::unique_ptr<DOVOThermal> thermal;

    explicit ScriptedThermal(std::map<std::uint32_t, OutParameter> answers = {},
                             std::map<std::string, std::vector<InstanceProperties>> classes = {}) {
        // Words that are not in the map get the answer 0. With an empty map discovery therefore
        // finds no fan, which is enough for the hardware name tests.
        firmware->script = ScriptedFirmware::answers(std::move(answers), std::int64_t{0});
        auto source = std::make_unique<FixedHardwareInfo>();
        source->classes = std::move(classes);
        // Taken before the move below, because the local pointer is empty afterwards.
        names = source.get();
        thermal = std::make_unique<DOVOThermal>(std::make_unique<DOVOWmiWrapper>(firmware),
                                                std::move(source));
        // Constructing the facade has already sent the discovery words. Dropping them here lets
        // the tests compare the log with just the words they caused themselves.
        firmware->calls.clear();
    }
};

// An environment whose steps fail on request.
class FakeEnvironment : public FirmwareEnvironment {
public:
    // The step that goes wrong. The first three failures become the facade's own exception types,
    // while Discovery and DefaultNamespace reach the caller as PlatformError; the two failure
    // tests below are split along that line.
    enum class Failure { None, ClassLookup, Enumeration, NoInstance, Discovery, DefaultNamespace };
    explicit FakeEnvironment(Failure failure) : _failure(failure) {}

    // Only a failed lookup throws here. The failures of later steps travel on inside the returned
    // class, which decides in instances() what to do.
    std::unique_ptr<FirmwareClass> firmwareClass() override {
        if (_failure == Failure::ClassLookup) {
            throw PlatformError("Invalid class");
        }
        return std::make_unique<Class>(_failure);
    }
    std::unique_ptr<HardwareInfoSource> defaultNamespace() override {
        if (_failure == Failure::DefaultNamespace) {
            throw PlatformError("Access denied");
        }
        return std::make_unique<FixedHardwareInfo>();
    }

private:
    // Holds its own copy of the failure, so it does not depend on the environment object staying
    // alive.
    struct Class : FirmwareClass {
        explicit Class(Failure failure) : failure(failure) {}
        std::vector<std::shared_ptr<FirmwareInstance>> instances() override {
            if (failure == Failure::Enumeration) {
                throw PlatformError("Provider load failure");
            }
            if (failure == Failure::NoInstance) {
                return {};
            }
            auto firmware = std::make_shared<ScriptedFirmware>();
            if (failure == Failure::Discovery) {
                // The instance is found, but the first call on it throws. The return type has to
                // be written out: the body never returns a value, so the lambda would otherwise be
                // deduced to return void.
                firmware->script = [](const std::string&,
                                      std::uint32_t) -> std::vector<OutParameter> {
                    throw PlatformError("Generic failure");
                };
            }
            return {firmware};
        }
        Failure failure;
    };
    Failure _failure;
};

// Changes an environment variable for the length of a scope. The destructor puts the old state
// back even when a failed QCOMPARE or QVERIFY returns early from the test, so one row cannot
// affect the next.
class ScopedEnvironmentVariable {
public:
    ScopedEnvironmentVariable(const char* name, const QByteArray& value) : _name(name) {
        // Both reads must come before the change below. Presence is kept apart from the value,
        // because a variable can be set and still be empty.
        _had = qEnvironmentVariableIsSet(name);
        _old = qgetenv(name);
        // A null QByteArray means unset, which is different from an empty but non-null one, which
        // would be written as an empty value.
        if (value.isNull()) {
            qunsetenv(name);
        } else {
            qputenv(name, value);
        }
    }
    ~ScopedEnvironmentVariable() {
        if (_had) {
            qputenv(_name, _old);
        } else {
            qunsetenv(_name);
        }
    }

private:
    // Only the pointer is kept, so the name must outlive this object; the callers pass string
    // literals.
    const char* _name;
    bool _had;
    QByteArray _old;
};

// Converts to QStringList so that QCOMPARE can report the first index that differs, with both
// texts.
QStringList linesOf(const std::vector<std::string>& lines) {
    QStringList result;
    for (const auto& line : lines) {
        result.append(QString::fromStdString(line));
    }
    return result;
}

} // namespace

class TestThermal : public QObject {
    Q_OBJECT

private slots:
    void positionsFollowDiscovery();
    void fansAtHighIds();
    void singleFan();
    void fanWithoutSensorAnswer();
    void noFan();
    void setAllFanSpeedContinuesAfterFailure();
    void setModePassesThrough();
    void givenWrapperSkipsLookup();
    void processorName_data();
    void processorName();
    void videoControllerChoice_data();
    void videoControllerChoice();
    void constructionFailures_data();
    void constructionFailures();
    void laterFailuresPassThrough_data();
    void laterFailuresPassThrough();
    void firmwareSelection_data();
    void firmwareSelection();
    void builtInLaptop();
    void profileLogsTheProtocol();
};

// The facade is asked by position, while the firmware knows ids: with fans 49 and 50 discovered,
// the GPU position leads to fan 50. The argument words show which id was really used.
void TestThermal::positionsFollowDiscovery() {
    auto sim =
        SimulatedFirmware::fromProfileFile((FIXTURES + "/backend-two-fans.json").toStdString());
    auto thermal = makeSimulatedThermal(sim);
    QCOMPARE(thermal->fanIds(), (std::vector<int>{49, 50}));
    QCOMPARE(thermal->sensorIds(), (std::vector<int>{1, 2, 6}));
    const DOVOWmiWrapper::FanSensorsIds fans{{49, {1, 2}}, {50, {6}}};
    QCOMPARE(thermal->fanIdsAndRelatedSensorsIds(), fans);

    // Reads the end of the log, so it needs at least one call since the last clear.
    const auto lastWord = [&] { return sim->calls().back().argument; };
    sim->clearCalls();
    // Fan 49 has sensors 1 and 2, and the first one stands for the fan: the word 0x104 carries
    // sensor 1, which reads 55, and not sensor 2, which reads 40.
    QCOMPARE(thermal->getFanRelatedTemp(DOVOThermal::CPUFanIdx), 55);
    QCOMPARE(lastWord(), 0x00000104u);
    QCOMPARE(thermal->getFanRelatedTemp(DOVOThermal::GPUFanIdx), 60);
    QCOMPARE(lastWord(), 0x00000604u);
    QCOMPARE(thermal->getFanRPM(DOVOThermal::GPUFanIdx), 2600);
    QCOMPARE(lastWord(), 0x00003205u);
    // The word 0x00283202 reads from the top as 0x28 = 40 for the speed, 0x32 = 50 for the fan id
    // and 2 in the lowest byte.
    QVERIFY(thermal->setFanSpeed(DOVOThermal::GPUFanIdx, 40));
    QCOMPARE(lastWord(), 0x00283202u);
    QCOMPARE(sim->calls().size(), 4u);

    // Position 2 lies past the two fans. The answers are empty or false, and the call count
    // staying at 4 proves that nothing was sent.
    QCOMPARE(thermal->getFanRPM(2), std::nullopt);
    QCOMPARE(thermal->setFanSpeed(2, 50), false);
    QCOMPARE(thermal->getFanRelatedTemp(2), std::nullopt);
    QCOMPARE(sim->calls().size(), 4u);

    sim->clearCalls();
    // One reading per sensor, in the order of sensorIds(), not one per fan: two fans give three
    // temperatures.
    QCOMPARE(thermal->getAllTemp(), (std::vector<std::optional<int>>{55, 40, 60}));
    const auto calls = sim->calls();
    QCOMPARE(calls.size(), 3u);
    QCOMPARE(calls[0].argument, 0x00000104u);
    QCOMPARE(calls[1].argument, 0x00000204u);
    QCOMPARE(calls[2].argument, 0x00000604u);
    QCOMPARE(thermal->getAllFanRPM(), (std::vector<std::optional<int>>{2400, 2600}));
}

void TestThermal::fansAtHighIds() {
    // The profile lists fan 60 before fan 55, and the ids below both are unused. Discovery goes on
    // past the gap and yields ascending ids, so the CPU position gets 55 whatever the order in the
    // profile.
    auto thermal = thermalOn(R"({"fans": [{"id": 60, "sensors": [7], "rpm": 600},
                                          {"id": 55, "sensors": [3], "rpm": 550}],
                                 "temperatures": {"3": 33, "7": 77}})");
    QCOMPARE(thermal->fanIds(), (std::vector<int>{55, 60}));
    QCOMPARE(thermal->getFanRPM(DOVOThermal::CPUFanIdx), 550);
    QCOMPARE(thermal->getFanRPM(DOVOThermal::GPUFanIdx), 600);
    QCOMPARE(thermal->getFanRelatedTemp(DOVOThermal::CPUFanIdx), 33);
    QCOMPARE(thermal->getFanRelatedTemp(DOVOThermal::GPUFanIdx), 77);
}

void TestThermal::singleFan() {
    auto sim = SimulatedFirmware::fromProfileText(R"({"fans": [{"id": 49, "sensors": [1]}]})");
    auto thermal = makeSimulatedThermal(sim);
    sim->clearCalls();
    // With one fan the GPU position is out of range, and the three requests are answered without a
    // firmware call.
    QCOMPARE(thermal->getFanRPM(DOVOThermal::GPUFanIdx), std::nullopt);
    QCOMPARE(thermal->setFanSpeed(DOVOThermal::GPUFanIdx, 40), false);
    QCOMPARE(thermal->getFanRelatedTemp(DOVOThermal::GPUFanIdx), std::nullopt);
    QVERIFY(sim->calls().empty());
    // The profile gives no temperature for sensor 1; the simulated firmware then reports 50.
    QCOMPARE(thermal->getFanRelatedTemp(DOVOThermal::CPUFanIdx), 50);
}

void TestThermal::fanWithoutSensorAnswer() {
    // Fan 50 claims one sensor but gives no id for it. It stays in the map with an empty sensor
    // list instead of being dropped, so its position remains valid.
    auto sim = SimulatedFirmware::fromProfileText(
        R"({"fans": [{"id": 49, "sensors": [1]}, {"id": 50, "sensors": [null], "count": 1}]})");
    auto thermal = makeSimulatedThermal(sim);
    const DOVOWmiWrapper::FanSensorsIds fans{{49, {1}}, {50, {}}};
    QCOMPARE(thermal->fanIdsAndRelatedSensorsIds(), fans);
    sim->clearCalls();
    // Without a sensor there is nothing to ask, so no call is made. The speed further down still
    // works, because it needs the fan id alone.
    QCOMPARE(thermal->getFanRelatedTemp(DOVOThermal::GPUFanIdx), std::nullopt);
    QVERIFY(sim->calls().empty());
    QCOMPARE(thermal->getAllTemp(), (std::vector<std::optional<int>>{50}));
    QCOMPARE(thermal->getFanRPM(DOVOThermal::GPUFanIdx), 2000);
}

void TestThermal::noFan() {
    auto sim = SimulatedFirmware::fromProfileText(R"({"fans": [], "processor": "Lonely CPU"})");
    auto thermal = makeSimulatedThermal(sim);
    // Discovery tries the whole range of ids before it concludes that there is no fan, which takes
    // 51 calls here.
    QCOMPARE(sim->calls().size(), 51u);
    sim->clearCalls();
    QVERIFY(thermal->fanIds().empty());
    QCOMPARE(thermal->getFanRelatedTemp(DOVOThermal::CPUFanIdx), std::nullopt);
    QCOMPARE(thermal->getFanRPM(DOVOThermal::CPUFanIdx), std::nullopt);
    QCOMPARE(thermal->setFanSpeed(DOVOThermal::CPUFanIdx, 10), false);
    QVERIFY(thermal->getAllTemp().empty());
    QVERIFY(thermal->getAllFanRPM().empty());
    // True for an empty set of fans: no write was needed, so none failed.
    QVERIFY(thermal->setAllFanSpeed(50));
    QVERIFY(sim->calls().empty());
    // The name comes from the hardware information and not from a fan, so it is available even
    // though the CPU position has no fan.
    QCOMPARE(thermal->getHardwareName(DOVOThermal::CPUFanIdx), std::string("Lonely CPU"));
}

void TestThermal::setAllFanSpeedContinuesAfterFailure() {
    // The map is keyed by word alone, and sensor queries and speed writes both begin with 2. The
    // third argument keeps them apart: 0 asks fan 49 for its first sensor, 70 sets its speed.
    ScriptedThermal scripted({{DOVOWmiWrapper::argumentWord(1, 49), std::int64_t{1}},
                              {DOVOWmiWrapper::argumentWord(1, 50), std::int64_t{1}},
                              {DOVOWmiWrapper::argumentWord(1, 51), std::int64_t{1}},
                              {DOVOWmiWrapper::argumentWord(1, 52), std::int64_t{-1}},
                              {DOVOWmiWrapper::argumentWord(2, 49, 0), std::int64_t{1}},
                              {DOVOWmiWrapper::argumentWord(2, 50, 0), std::int64_t{2}},
                              {DOVOWmiWrapper::argumentWord(2, 51, 0), std::int64_t{3}},
                              {DOVOWmiWrapper::argumentWord(2, 49, 70), std::int64_t{5}},
                              {DOVOWmiWrapper::argumentWord(2, 50, 70), std::int64_t{-1}}});
    // The script answers 0 for every other count word: fans 49 to 51 only.
    QCOMPARE(scripted.thermal->fanIds(), (std::vector<int>{49, 50, 51}));
    // Fans 49 and 50 answer 5 and -1 to the speed 70, and fan 51 gets the default 0. The result is
    // false, yet the three words below show that fan 51 was still written; 0x46 is 70.
    QCOMPARE(scripted.thermal->setAllFanSpeed(70), false);
    QCOMPARE(scripted.firmware->words(),
             (std::vector<std::uint32_t>{0x00463102, 0x00463202, 0x00463302}));
    scripted.firmware->calls.clear();
    // No answer is scripted for the speed 20, so the three writes get 0 and the call succeeds.
    QCOMPARE(scripted.thermal->setAllFanSpeed(20), true);
    QCOMPARE(scripted.firmware->calls.size(), 3u);
}

void TestThermal::setModePassesThrough() {
    // Must exist before the facade is used, so that the line printed by setMode is caught.
    DiagnosticCapture printed;
    ScriptedThermal scripted({{0xA001, std::int64_t{1}}, {0xAB01, std::int64_t{3}}});
    // The word 0xA001 is answered with 1, but 0x9701 is not scripted and gets 0, so Balanced still
    // succeeds. G_Mode fails on the answer 3 to 0xAB01.
    QVERIFY(scripted.thermal->setMode(DOVOThermal::Mode::Balanced));
    QCOMPARE(scripted.thermal->setMode(DOVOThermal::Mode::G_Mode), false);
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument,
                             scripted.thermal->setMode(static_cast<DOVOThermal::ModeType>(7)));
    // These words belong to the two valid modes. The value 7 throws without sending anything.
    QCOMPARE(scripted.firmware->words(), (std::vector<std::uint32_t>{0xA001, 0x9701, 0xAB01}));
    QCOMPARE(linesOf(printed.lines), QStringList{"Balanced mode patch: False"});
}

void TestThermal::givenWrapperSkipsLookup() {
    // The environment says "no WMI here"; a given wrapper and source never ask it.
    ScopedEnvironmentVariable firmware("ORVANE_FIRMWARE", QByteArray());
    DiagnosticCapture printed;
    ScriptedThermal scripted({{DOVOWmiWrapper::argumentWord(1, 49), std::int64_t{1}},
                              {DOVOWmiWrapper::argumentWord(2, 49, 0), std::int64_t{4}}});
    QCOMPARE(scripted.thermal->fanIds(), (std::vector<int>{49}));
    QCOMPARE(scripted.thermal->sensorIds(), (std::vector<int>{4}));
    // A lookup with the variable unset would have printed a line, as firmwareSelection shows, so
    // silence proves that there was none.
    QVERIFY(printed.lines.empty());
}

void TestThermal::processorName_data() {
    QTest::addColumn<std::vector<InstanceProperties>>("processors");
    QTest::addColumn<std::optional<std::string>>("name");

    QTest::newRow("first instance")
        << std::vector<InstanceProperties>{{{"Name", std::string("CPU A")}},
                                           {{"Name", std::string("CPU B")}}}
        << std::optional<std::string>("CPU A");
    QTest::newRow("no instance") << std::vector<InstanceProperties>{} << absentName;
    // A missing property and, in the next row, a property without a value both give an absent name
    // rather than an empty string.
    QTest::newRow("no Name property")
        << std::vector<InstanceProperties>{{{"NumberOfCores", std::int64_t{8}}}} << absentName;
    QTest::newRow("Name holds no value")
        << std::vector<InstanceProperties>{{{"Name", std::monostate{}}}} << absentName;
}

void TestThermal::processorName() {
    QFETCH(std::vector<InstanceProperties>, processors);
    QFETCH(std::optional<std::string>, name);

    ScriptedThermal scripted({}, {{"Win32_Processor", processors}});
    QCOMPARE(scripted.thermal->getHardwareName(DOVOThermal::CPUFanIdx), name);
    // Asked afresh every time.
    QCOMPARE(scripted.thermal->getHardwareName(DOVOThermal::CPUFanIdx), name);
    // Two calls make two queries, so the name is not cached, and the fan firmware is not involved.
    QCOMPARE(scripted.names->queries, 2);
    QVERIFY(scripted.firmware->calls.empty());
}

void TestThermal::videoControllerChoice_data() {
    QTest::addColumn<std::vector<InstanceProperties>>("controllers");
    QTest::addColumn<std::optional<std::string>>("name");

    // Leaving out ram omits the property altogether, whereas Ram(std::monostate{}) keeps the
    // property without a value. Both cases occur in the rows.
    const auto gpu = [](const char* name, std::optional<OutParameter> ram) {
        InstanceProperties properties{{"Name", std::string(name)}};
        if (ram) {
            properties["AdapterRAM"] = *ram;
        }
        return properties;
    };
    using Ram = std::optional<OutParameter>;
    // The reading -(1 << 31) has the low 32 bits 0x80000000, which is 2147483648 unsigned and
    // beats the 1073741824 of A. A signed comparison would choose A.
    QTest::newRow("negative reading counts unsigned")
        << std::vector{gpu("A", Ram(std::int64_t{1} << 30)),
                       gpu("B", Ram(-(std::int64_t{1} << 31)))}
        << std::optional<std::string>("B");
    QTest::newRow("largest wins") << std::vector{gpu("A", Ram(std::int64_t{1} << 29)),
                                                 gpu("B", Ram(std::int64_t{1} << 31)),
                                                 gpu("C", Ram(std::int64_t{1} << 30))}
                                  << std::optional<std::string>("B");
    QTest::newRow("equal memory: first")
        << std::vector{gpu("A", Ram(std::int64_t{512})), gpu("B", Ram(std::int64_t{512}))}
        << std::optional<std::string>("A");
    // A missing property, an empty one, a floating-point number and a string do not count as
    // memory sizes, even 8.0e9. With no size to compare, the first controller is taken.
    QTest::newRow("no integer memory: first")
        << std::vector{gpu("A", std::nullopt), gpu("B", Ram(std::monostate{})),
                       gpu("C", Ram(8.0e9)), gpu("D", Ram(std::string("4096")))}
        << std::optional<std::string>("A");
    // (1 << 32) + 5 is cut to its low 32 bits, which leaves 5, so B wins with 100.
    QTest::newRow("masked to 32 bits")
        << std::vector{gpu("A", Ram((std::int64_t{1} << 32) + 5)), gpu("B", Ram(std::int64_t{100}))}
        << std::optional<std::string>("B");
    // -1 becomes 0xFFFFFFFF, or 4294967295, which is more than the 2147483648 of A.
    QTest::newRow("all ones is the largest")
        << std::vector{gpu("A", Ram(std::int64_t{1} << 31)), gpu("B", Ram(std::int64_t{-1}))}
        << std::optional<std::string>("B");
    // The choice is made by memory before the name is read. B wins with 2 and has no name, and A's
    // name is not used in its place.
    QTest::newRow("chosen has no name")
        << std::vector{gpu("A", Ram(std::int64_t{1})),
                       InstanceProperties{{"AdapterRAM", std::int64_t{2}}}}
        << absentName;
    QTest::newRow("no controller") << std::vector<InstanceProperties>{} << absentName;
}

void TestThermal::videoControllerChoice() {
    QFETCH(std::vector<InstanceProperties>, controllers);
    QFETCH(std::optional<std::string>, name);

    ScriptedThermal scripted({}, {{"Win32_VideoController", controllers}});
    QCOMPARE(scripted.thermal->getHardwareName(DOVOThermal::GPUFanIdx), name);
    QCOMPARE(scripted.thermal->getHardwareName(2), absentName);
    QCOMPARE(scripted.thermal->getHardwareName(99), absentName);
    // Only the GPU request made a query. Positions 2 and 99 stand for no hardware and are answered
    // without asking.
    QCOMPARE(scripted.names->queries, 1);
}

void TestThermal::constructionFailures_data() {
    QTest::addColumn<int>("failure");
    QTest::addColumn<QString>("printed");
    // Chooses the expected exception: true for NoDOVOWMIClass, false for CannotInstDOVOWMI.
    QTest::addColumn<bool>("noClass");

    using Failure = FakeEnvironment::Failure;
    QTest::newRow("class lookup") << int(Failure::ClassLookup) << "Invalid class" << true;
    QTest::newRow("enumeration") << int(Failure::Enumeration) << "Provider load failure" << false;
    QTest::newRow("no instance") << int(Failure::NoInstance)
                                 << "No instance of DOVOWmiMethodFunction found" << false;
}

void TestThermal::constructionFailures() {
    QFETCH(int, failure);
    QFETCH(QString, printed);
    QFETCH(bool, noClass);

    DiagnosticCapture capture;
    const auto environment = [&] {
        return std::make_unique<FakeEnvironment>(static_cast<FakeEnvironment::Failure>(failure));
    };
    // The exception carries a fixed text for its type, while the platform's own message goes to
    // the diagnostic output. An exception of another type is not caught here and fails the test.
    try {
        DOVOThermal thermal(environment());
        QFAIL("constructed");
    } catch (const NoDOVOWMIClass& error) {
        QVERIFY(noClass);
        QCOMPARE(std::string(error.what()), "DOVO WMI class not found in the system");
    } catch (const CannotInstDOVOWMI& error) {
        QVERIFY(!noClass);
        QCOMPARE(std::string(error.what()), "Couldn't instantiate DOVO WMI class");
    }
    QCOMPARE(linesOf(capture.lines), QStringList{printed});
}

void TestThermal::laterFailuresPassThrough_data() {
    QTest::addColumn<int>("failure");
    QTest::newRow("discovery") << int(FakeEnvironment::Failure::Discovery);
    QTest::newRow("default namespace") << int(FakeEnvironment::Failure::DefaultNamespace);
}

void TestThermal::laterFailuresPassThrough() {
    QFETCH(int, failure);

    DiagnosticCapture capture;
    QVERIFY_THROWS_EXCEPTION(PlatformError, DOVOThermal(std::make_unique<FakeEnvironment>(
                                                static_cast<FakeEnvironment::Failure>(failure))));
    // An error that is passed on is not printed as well; reporting it is left to the caller.
    QVERIFY(capture.lines.empty());
}

void TestThermal::firmwareSelection_data() {
    QTest::addColumn<QByteArray>("choice");
    QTest::addColumn<QStringList>("printedParts");

#ifdef Q_OS_WIN
    const QString noFirmware = "Cannot get the WMI class DOVOWmiMethodFunction";
#else
    const QString noFirmware = "no hwmon device with fan boost control";
#endif
    // This row asks the real platform, so it passes only on a machine that lacks the supported
    // hardware.
    QTest::newRow("unset: the platform's WMI") << QByteArray() << QStringList{noFirmware};
    QTest::newRow("unknown value")
        << QByteArray("simulated") << QStringList{"ORVANE_FIRMWARE=simulated"};
    QTest::newRow("missing profile") << QByteArray("sim:/nonexistent/profile.json")
                                     << QStringList{"/nonexistent/profile.json", "not readable"};
    // The message has to name the file and the place in it, so that a user can correct the
    // profile.
    QTest::newRow("profile that does not parse")
        << ("sim:" + FIXTURES.toUtf8() + "/backend-parse-error.json")
        << QStringList{"backend-parse-error.json", "line 3, column 15"};
    QTest::newRow("profile with a wrong type")
        << ("sim:" + FIXTURES.toUtf8() + "/backend-wrong-type.json")
        << QStringList{"backend-wrong-type.json", "fans[0].rpm"};
}

void TestThermal::firmwareSelection() {
    QFETCH(QByteArray, choice);
    QFETCH(QStringList, printedParts);

    ScopedEnvironmentVariable firmware("ORVANE_FIRMWARE", choice);
    DiagnosticCapture capture;
    QVERIFY_THROWS_EXCEPTION(NoDOVOWMIClass, DOVOThermal());
#ifndef Q_OS_WIN
    // The kernel's interfaces first wait for the laptop's device, which never comes here.
    if (choice.isNull()) {
        QCOMPARE(capture.lines.front(), "Waiting up to 5 s for the laptop's fan device");
        capture.lines.erase(capture.lines.begin());
    }
#endif
    // The reason is printed once. The waiting line has to be removed first, or the unset row would
    // count two lines.
    QCOMPARE(capture.lines.size(), 1u);
    const QString line = QString::fromStdString(capture.lines[0]);
    for (const QString& part : printedParts) {
        QVERIFY2(line.contains(part), qPrintable(line));
    }
}

void TestThermal::builtInLaptop() {
    // The value without a path selects the laptop that is built into the simulator.
    ScopedEnvironmentVariable firmware("ORVANE_FIRMWARE", "sim");
    // Unset, so that a log path inherited from the caller's environment has no effect on this
    // test.
    ScopedEnvironmentVariable log("ORVANE_FIRMWARE_LOG", QByteArray());
    DiagnosticCapture capture;
    DOVOThermal thermal;
    const DOVOWmiWrapper::FanSensorsIds fans{{49, {1}}, {50, {2}}};
    QCOMPARE(thermal.fanIdsAndRelatedSensorsIds(), fans);
    QVERIFY(thermal.setMode(DOVOThermal::Mode::Balanced));
    // 160 is 0xA0, the second byte of the word 0xA001 that setModePassesThrough sees first. There
    // the word is refused and the line says False instead.
    QCOMPARE(linesOf(capture.lines), QStringList{"Balanced mode patch: 160"});
    for (const std::size_t fan : {DOVOThermal::CPUFanIdx, DOVOThermal::GPUFanIdx}) {
        const auto temp = thermal.getFanRelatedTemp(fan);
        // The optional is tested before it is dereferenced, so a missing reading fails the check
        // instead of being undefined behaviour.
        QVERIFY(temp && *temp >= 40 && *temp <= 80);
        const auto rpm = thermal.getFanRPM(fan);
        QVERIFY(rpm && *rpm > 0);
        QVERIFY(thermal.setFanSpeed(fan, 120));
    }
    QCOMPARE(thermal.getHardwareName(DOVOThermal::CPUFanIdx), std::string("Simulated Processor"));
    QCOMPARE(thermal.getHardwareName(DOVOThermal::GPUFanIdx),
             std::string("Simulated Discrete Graphics"));
}

void TestThermal::profileLogsTheProtocol() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString logPath = dir.filePath("firmware.log");
    {
        // The inner scope closes this file, and so writes it out, before the firmware opens the
        // same path. The text must survive, which shows that the log is appended to and not
        // truncated.
        QFile previous(logPath);
        QVERIFY(previous.open(QIODevice::WriteOnly));
        previous.write("earlier run\n");
    }
    ScopedEnvironmentVariable firmware("ORVANE_FIRMWARE",
                                       "sim:" + FIXTURES.toUtf8() + "/backend-two-fans.json");
    ScopedEnvironmentVariable log("ORVANE_FIRMWARE_LOG", logPath.toUtf8());
    DiagnosticCapture capture;

    // Both variables must be set by now, because the constructor reads them. As it is declared
    // after the directory, the facade is also destroyed before the directory is removed.
    DOVOThermal thermal;
    QVERIFY(thermal.setMode(DOVOThermal::Mode::Balanced));
    QCOMPARE(thermal.getFanRelatedTemp(DOVOThermal::CPUFanIdx), 55);
    QCOMPARE(thermal.getFanRPM(DOVOThermal::GPUFanIdx), 2600);
    QCOMPARE(thermal.getFanRPM(2), std::nullopt);
    QCOMPARE(thermal.setFanSpeed(2, 10), false);
    QVERIFY(thermal.setMode(DOVOThermal::Mode::G_Mode));
    QVERIFY(thermal.setMode(DOVOThermal::Mode::Balanced));
    QCOMPARE(thermal.setAllFanSpeed(50), false);
    QCOMPARE(thermal.getAllTemp(), (std::vector<std::optional<int>>{55, 40, 60}));
    QCOMPARE(thermal.getAllFanRPM(), (std::vector<std::optional<int>>{2400, 2600}));
    QVERIFY(thermal.setAllFanSpeed(300));
    QCOMPARE(thermal.getHardwareName(DOVOThermal::CPUFanIdx), std::string("Profile CPU"));
    QCOMPARE(thermal.getHardwareName(DOVOThermal::GPUFanIdx), std::string("Large GPU"));
    // Balanced was set twice but the line appears once, so the outcome of the first attempt is
    // remembered.
    QCOMPARE(linesOf(capture.lines), QStringList{"Balanced mode patch: False"});

    // Each line is flushed as it is written: read while the firmware is still alive.
    QFile logFile(logPath);
    QVERIFY(logFile.open(QIODevice::ReadOnly | QIODevice::Text));
    QFile expectedFile(FIXTURES + "/backend-two-fans.expected.log");
    QVERIFY(expectedFile.open(QIODevice::ReadOnly | QIODevice::Text));
    // Compared line by line, so a mismatch is reported at its index. A final newline gives one
    // empty last element on both sides.
    const QStringList actual = QString::fromUtf8(logFile.readAll()).split('\n');
    const QStringList expected =
        ("earlier run\n" + QString::fromUtf8(expectedFile.readAll())).split('\n');
    QCOMPARE(actual, expected);
}

// Runs the tests under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestThermal)
#include "tst_backend_thermal.moc"
