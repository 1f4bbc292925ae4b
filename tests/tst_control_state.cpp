// SPDX-License-Identifier: GPL-3.0-or-later
// The status that the running program answers a client with, read back as the command line's
// client reads it: what it takes, and what it refuses rather than guessing.
#include "ControlState.h"

#include <QTest>

// Checks how ControlState is read from JSON, against one table of byte strings and expected
// results. Some rows start from toJson(), so writer and reader are held to each other; the rest
// are spelled out by hand, which pins the key names. A refusal is an empty optional, so one
// equality test serves accepted and refused rows alike. The metatype declared here lets such an
// optional be a column of the table.
Q_DECLARE_METATYPE(std::optional<ControlState>)

class TestControlState : public QObject {
    Q_OBJECT

private slots:
    void answers_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<std::optional<ControlState>>("read");
        // The fans are left unset here and answer() writes no fan keys, so an answer without them
        // must still be read.
        const ControlState holding{.mode = "g-mode",
                                   .gpuTemperature = 61,
                                   .gpuFanRpm = 3400,
                                   .cpuTemperature = std::nullopt,
                                   .cpuFanRpm = 2900,
                                   .failsafeHoldsGMode = true};
        const std::optional<ControlState> refused;
        // Both arguments go in as raw JSON, so a row chooses the type too: 1, null or a quoted
        // "yes".
        const auto answer = [](const char* holds, const char* gpuTemperature = "61") {
            return QByteArray(R"({"cpu_fan_rpm":2900,"cpu_temperature":null,)") +
                   R"("failsafe_holds_g_mode":)" + holds + R"(,"gpu_fan_rpm":3400,)" +
                   R"("gpu_temperature":)" + gpuTemperature + R"(,"mode":"g-mode"})";
        };
        QTest::newRow("the program's own answer") << holding.toJson() << std::optional(holding);
        QTest::newRow("written out in full") << answer("true") << std::optional(holding);
        QTest::newRow("fail-safe flag missing")
            << QByteArray(R"({"cpu_fan_rpm":2900,"cpu_temperature":null,"gpu_fan_rpm":3400,)"
                          R"("gpu_temperature":61,"mode":"g-mode"})")
            << refused;
        QTest::newRow("fail-safe flag \"yes\"") << answer(R"("yes")") << refused;
        QTest::newRow("fail-safe flag 1") << answer("1") << refused;
        // Null is accepted for cpu_temperature, where it means no reading, but not for the flag.
        QTest::newRow("fail-safe flag null") << answer("null") << refused;
        QTest::newRow("a reading of 1.5") << answer("true", "1.5") << refused;
        QTest::newRow("a reading as text") << answer("true", R"("61")") << refused;
        QTest::newRow("an unknown mode")
            << QByteArray(answer("true")).replace("g-mode", "turbo") << refused;
        QTest::newRow("not an object") << QByteArray("[]") << refused;
        ControlState withFans = holding;
        withFans.gpuFan = {.follows = "curve", .curve = "40:20,85:120", .boost = 63};
        withFans.cpuFan = {.follows = "slider", .curve = "40:20,60:40", .boost = std::nullopt};
        const QByteArray fans = withFans.toJson();
        QTest::newRow("with the fans, as the program answers") << fans << std::optional(withFans);
        // fans is copied because replace() edits in place. Had toJson() spelled the curve
        // otherwise, nothing would be replaced and the row would fail.
        QTest::newRow("a fan's curve that breaks a rule")
            << QByteArray(fans).replace("40:20,85:120", "85:20,40:120") << refused;
        QTest::newRow("a fan that follows neither")
            << QByteArray(fans).replace("\"slider\"", "\"auto\"") << refused;
        QTest::newRow("a fan's keys in part")
            << QByteArray(fans).replace("\"cpu_fan_follows\"", "\"cpu_fan_x\"") << refused;
        // Only the closing brace is lost; every value is still there.
        QTest::newRow("cut short") << answer("true").chopped(1) << refused;
    }
    void answers() {
        QFETCH(QByteArray, json);
        QFETCH(std::optional<ControlState>, read);
        const std::optional<ControlState> got = ControlState::fromJson(json);
        QVERIFY2(got == read, got ? qPrintable(got->humanLine()) : "refused");
    }
};

QTEST_GUILESS_MAIN(TestControlState)
#include "tst_control_state.moc"
