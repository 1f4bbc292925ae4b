// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Shared by the policy's suites and the window's: the simulated laptop, the per-user store the
// suites empty, the fail-safe's clock in the test's hands, and the policy alone on top of them
// (Qt Core only: no window, no display).

#include "ClientRequests.h"
#include "DOVOThermal.h"
#include "Diagnostics.h"
#include "SettingsStore.h"
#include "ThermalPolicy.h"
#include "sim/SimulatedFirmware.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTest>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Fan 49 (CPU, sensor 1) and fan 50 (GPU, sensor 6); the firmware accepts the Balanced patch.
inline constexpr int CPU_SENSOR = 1;
inline constexpr int GPU_SENSOR = 6;
inline const std::string TEST_PROFILE = R"({
    "fans": [ {"id": 49, "sensors": [1], "rpm": 2100}, {"id": 50, "sensors": [6], "rpm": 2600} ],
    "temperatures": { "1": 55, "6": 60 },
    "processor": "Test CPU 9000",
    "videoControllers": [ {"Name": "Test GPU 42", "AdapterRAM": 1073741824} ]
})";

// The program's settings store: its organization and application.
inline const QString STORE_ORGANIZATION = QStringLiteral("orvane.app");
inline const QString STORE_APPLICATION = QStringLiteral("DOVO");

inline constexpr double T0 = 1'700'000'000.0; // any wall-clock time well after the epoch

// The fail-safe's clock in the test's hands: t runs on the monotonic clock from 0, and the wall
// clock, which the user may set, stands wallShift away from T0 + t.
struct FakeClock {
    double t = 0;
    double wallShift = 0;
    FailsafeInstant reading() const { return {t, T0 + t + wallShift}; }
};

// Every policy reads and writes the per-user settings store, and the suites empty it. The test
// runners give each run a private one (tests/run-test.sh its own HOME, scripts/build-windows.sh
// its own Wine prefix) and say so through ORVANE_TEST_ROOT; anywhere else the suites would
// overwrite the user's real settings, so they skip.
inline bool storeIsPrivate() {
    return qEnvironmentVariableIsSet("ORVANE_TEST_ROOT");
}
inline constexpr const char* NO_PRIVATE_STORE =
    "would overwrite the user's own settings: run through the test runner (ORVANE_TEST_ROOT)";

// Empties the per-user store, through the program's own store: it also drops what an earlier
// store of this process left unwritten in Qt's hands.
inline void clearStore() {
    SettingsStore store(STORE_ORGANIZATION, STORE_APPLICATION);
    store.clear();
    if (const auto failure = store.save())
        QTest::qFail(qPrintable("cannot empty the settings store: " + *failure), __FILE__,
                     __LINE__);
}

inline std::uint32_t boostWord(int fanId, int speed) {
    return static_cast<std::uint32_t>(speed) << 16 | static_cast<std::uint32_t>(fanId) << 8 | 2;
}

// The calls of one method a simulated firmware saw, as argument words.
inline std::vector<std::uint32_t> firmwareWords(const SimulatedFirmware& sim,
                                                const std::string& method) {
    std::vector<std::uint32_t> result;
    for (const auto& call : sim.calls())
        if (call.method == method)
            result.push_back(call.argument);
    return result;
}
// Its mode applications (operation 1) and fan boosts (operation 2).
inline std::vector<std::uint32_t> firmwareControlWords(const SimulatedFirmware& sim,
                                                       int operation) {
    std::vector<std::uint32_t> result;
    for (auto word : firmwareWords(sim, "Thermal_Control"))
        if (static_cast<int>(word & 0xFF) == operation)
            result.push_back(word);
    return result;
}

// The policy on the simulated laptop, with the lines and notices it gives and its clock in the
// test's hands.
class PolicyFixture {
public:
    explicit PolicyFixture(const std::string& profile = TEST_PROFILE)
        : sim(SimulatedFirmware::fromProfileText(profile)), dovo(makeSimulatedThermal(sim)) {
        sim->clearCalls();
        setDiagnosticSink([lines = lines](std::string_view line) {
            lines->append(QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size())));
        });
    }
    ~PolicyFixture() {
        requests.reset();
        policy.reset();
        setDiagnosticSink(nullptr);
    }

    // Made, announced and started as the program does; beforeStart sees it announced, as what
    // the program makes beside it does.
    ThermalPolicy& start(const std::function<void(ThermalPolicy&)>& beforeStart = {}) {
        policy = std::make_unique<ThermalPolicy>(*dovo, STORE_ORGANIZATION, STORE_APPLICATION,
                                                 [this] { return clock.reading(); });
        QObject::connect(
            policy.get(), &ThermalPolicy::noticed,
            [notices = notices](const PolicyNotice& notice) { notices->push_back(notice); });
        requests = std::make_unique<ClientRequests>(*policy);
        policy->announce();
        if (beforeStart)
            beforeStart(*policy);
        policy->start();
        return *policy;
    }
    // What the event loop's next pass carries out of the clients' requests.
    void runQueued() { QCoreApplication::sendPostedEvents(requests.get(), QEvent::MetaCall); }

    std::vector<std::uint32_t> controlWords(int operation) const {
        return firmwareControlWords(*sim, operation);
    }
    QStringList printed() const { return *lines; }
    QStringList printedMatching(const QString& prefix) const {
        QStringList result;
        for (const auto& line : *lines)
            if (line.startsWith(prefix))
                result << line;
        return result;
    }

    std::shared_ptr<SimulatedFirmware> sim;
    std::unique_ptr<DOVOThermal> dovo;
    FakeClock clock;
    std::shared_ptr<QStringList> lines = std::make_shared<QStringList>();
    std::shared_ptr<std::vector<PolicyNotice>> notices =
        std::make_shared<std::vector<PolicyNotice>>();
    std::unique_ptr<ThermalPolicy> policy;
    std::unique_ptr<ClientRequests> requests;
};
