#include "DOVOThermal.h"
#include "PlatformError.h"
#include "Wmi.h"
#include "tst_backend_fakes.h"

#include <QTest>

class TestPlatformWindows : public QObject {
    Q_OBJECT

private slots:
    void missingFirmwareClass();
    void processorAndAdapters();
    void facadeReadsHardwareNames();
};

void TestPlatformWindows::missingFirmwareClass() {
    // No machine that runs the tests has the firmware: its class lookup fails with WMI's text.
    try {
        platformEnvironment()->firmwareClass();
        QSKIP("this machine has the firmware class");
    } catch (const PlatformError& error) {
        const QString text = QString::fromUtf8(error.what());
        const QString action = "Cannot get the WMI class DOVOWmiMethodFunction: ";
        QVERIFY2(text.startsWith(action) && text.size() > action.size(), qPrintable(text));
        QVERIFY2(text.contains("0x8004"), qPrintable(text));
    }
}

void TestPlatformWindows::processorAndAdapters() {
    const auto names = platformEnvironment()->defaultNamespace();
    const auto processors = names->instances("Win32_Processor");
    QVERIFY(!processors.empty());
    QVERIFY(std::holds_alternative<std::string>(processors[0].at("Name")));
    QVERIFY(!std::get<std::string>(processors[0].at("Name")).empty());
    for (const auto& adapter : names->instances("Win32_VideoController")) {
        QVERIFY(adapter.contains("Name"));
        // A uint32 property arrives as an integer, or holds no value.
        if (adapter.contains("AdapterRAM")) {
            QVERIFY(std::holds_alternative<std::int64_t>(adapter.at("AdapterRAM")) ||
                    std::holds_alternative<std::monostate>(adapter.at("AdapterRAM")));
        }
    }
}

void TestPlatformWindows::facadeReadsHardwareNames() {
    auto firmware = std::make_shared<ScriptedFirmware>();
    DOVOThermal thermal(std::make_unique<DOVOWmiWrapper>(firmware),
                        platformEnvironment()->defaultNamespace());
    const auto cpu = thermal.getHardwareName(DOVOThermal::CPUFanIdx);
    QVERIFY(cpu && !cpu->empty());
    thermal.getHardwareName(DOVOThermal::GPUFanIdx);
}

QTEST_GUILESS_MAIN(TestPlatformWindows)
#include "tst_backend_platform_win.moc"
