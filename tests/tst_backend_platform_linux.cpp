// SPDX-License-Identifier: GPL-3.0-or-later
#include "DOVOThermal.h"
#include "backend_fakes.h"
#include "wmi/HardwareInfo_linux.h"

#include <QTest>

namespace {

// Runs the Linux hardware source on a small tree of fixture files, so that the expected names and
// memory sizes do not depend on the machine. Two cases query the source directly, one hands it to
// the facade next to scripted firmware, and the last reads a tree that does not exist and then the
// machine's own files.
const std::string ROOT = ORVANE_TEST_FIXTURES "/backend-linux-root";

// A missing key and a value of another type both give nullopt, so the comparison with the expected
// text fails instead of throwing.
std::optional<std::string> textOf(const InstanceProperties& instance, const std::string& key) {
    const auto value = instance.find(key);
    if (value == instance.end() || !std::holds_alternative<std::string>(value->second)) {
        return std::nullopt;
    }
    return std::get<std::string>(value->second);
}

} // namespace

class TestPlatformLinux : public QObject {
    Q_OBJECT

private slots:
    void processorFromCpuinfo();
    void adaptersFromDrm();
    void facadeChoosesLargestAdapter();
    void missingFilesGiveNoInstances();
};

void TestPlatformLinux::processorFromCpuinfo() {
    const auto processors = linuxHardwareInfo(ROOT)->instances("Win32_Processor");
    QCOMPARE(processors.size(), 1u);
    QCOMPARE(textOf(processors[0], "Name"), std::string("Test Processor 9000 @ 3.00GHz"));
}

void TestPlatformLinux::adaptersFromDrm() {
    const auto adapters = linuxHardwareInfo(ROOT)->instances("Win32_VideoController");
    // Connectors and render nodes are not adapters; cards come in their number order.
    QCOMPARE(adapters.size(), 3u);
    QCOMPARE(textOf(adapters[0], "Name"),
             std::string("Test Vendor Integrated Graphics Controller"));
    QVERIFY(!adapters[0].contains("AdapterRAM"));
    QCOMPARE(textOf(adapters[1], "Name"), std::string("Test Discrete GPU"));
    // 8 GiB does not fit the 32-bit property: it reads as its largest value.
    QCOMPARE(std::get<std::int64_t>(adapters[1].at("AdapterRAM")), std::int64_t{0xFFFFFFFF});
    // The third card still yields an instance although it has no name, so the key has to be looked
    // up before it is read.
    QVERIFY(!adapters[2].contains("Name"));
}

void TestPlatformLinux::facadeChoosesLargestAdapter() {
    auto firmware = std::make_shared<ScriptedFirmware>();
    DOVOThermal thermal(std::make_unique<DOVOWmiWrapper>(firmware), linuxHardwareInfo(ROOT));
    // The adapter with the largest memory wins although it is second in the list: taking the first
    // would give the integrated controller's name.
    QCOMPARE(thermal.getHardwareName(DOVOThermal::GPUFanIdx), std::string("Test Discrete GPU"));
    QCOMPARE(thermal.getHardwareName(DOVOThermal::CPUFanIdx),
             std::string("Test Processor 9000 @ 3.00GHz"));
}

void TestPlatformLinux::missingFilesGiveNoInstances() {
    const auto source = linuxHardwareInfo(ORVANE_TEST_FIXTURES "/no-such-root");
    QVERIFY(source->instances("Win32_Processor").empty());
    QVERIFY(source->instances("Win32_VideoController").empty());
    // This machine's own files, whatever they hold, must read without an error.
    const auto own = linuxHardwareInfo();
    own->instances("Win32_Processor");
    own->instances("Win32_VideoController");
}

QTEST_GUILESS_MAIN(TestPlatformLinux)
#include "tst_backend_platform_linux.moc"
