#include "ComSupport_win.h"
#include "DOVOThermal.h"
#include "PlatformError.h"
#include "Wmi.h"
#include "diagnostic_capture.h"
#include "tst_backend_fakes.h"

#include <QRegularExpression>
#include <QTest>
#include <cstdint>

namespace {

bool underWine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

QString shown(const OutParameter& value) {
    if (const auto* integer = std::get_if<std::int64_t>(&value)) {
        return "int " + QString::number(*integer);
    }
    if (const auto* text = std::get_if<std::string>(&value)) {
        return "text " + QString::fromStdString(*text);
    }
    if (std::holds_alternative<std::monostate>(value)) {
        return "none";
    }
    return "other";
}

QString nameOf(const InstanceProperties& instance) {
    const auto name = instance.find("Name");
    if (name == instance.end() || !std::holds_alternative<std::string>(name->second)) {
        return {};
    }
    return QString::fromStdString(std::get<std::string>(name->second));
}

} // namespace

class TestPlatformWindows : public QObject {
    Q_OBJECT

private slots:
    void unsignedProperties_data();
    void unsignedProperties();
    void errorTexts_data();
    void errorTexts();
    void missingFirmwareClass();
    void processorName();
    void videoControllers();
};

void TestPlatformWindows::unsignedProperties_data() {
    QTest::addColumn<int>("vt");
    QTest::addColumn<qint64>("integer");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("cimType");
    QTest::addColumn<QString>("expected");

    // Wine under X reports its adapter's 4095 MiB like this.
    QTest::newRow("uint32, negative I4")
        << int(VT_I4) << qint64(-1048576) << QString() << int(CIM_UINT32) << "int 4293918720";
    QTest::newRow("uint32, -2^31")
        << int(VT_I4) << qint64(INT32_MIN) << QString() << int(CIM_UINT32) << "int 2147483648";
    QTest::newRow("uint32, all ones")
        << int(VT_I4) << qint64(-1) << QString() << int(CIM_UINT32) << "int 4294967295";
    QTest::newRow("uint32, small")
        << int(VT_I4) << qint64(536870912) << QString() << int(CIM_UINT32) << "int 536870912";
    QTest::newRow("sint32 stays signed")
        << int(VT_I4) << qint64(-5) << QString() << int(CIM_SINT32) << "int -5";
    QTest::newRow("uint16, negative I2")
        << int(VT_I2) << qint64(-1) << QString() << int(CIM_UINT16) << "int 65535";
    QTest::newRow("sint16 stays signed")
        << int(VT_I2) << qint64(-2) << QString() << int(CIM_SINT16) << "int -2";
    QTest::newRow("uint8") << int(VT_UI1) << qint64(200) << QString() << int(CIM_UINT8)
                           << "int 200";
    QTest::newRow("uint64 as text")
        << int(VT_BSTR) << qint64(0) << "4294967296" << int(CIM_UINT64) << "int 4294967296";
    QTest::newRow("uint32 without value")
        << int(VT_NULL) << qint64(0) << QString() << int(CIM_UINT32) << "none";
    QTest::newRow("string") << int(VT_BSTR) << qint64(0) << "AMD EPYC" << int(CIM_STRING)
                            << "text AMD EPYC";
}

void TestPlatformWindows::unsignedProperties() {
    QFETCH(int, vt);
    QFETCH(qint64, integer);
    QFETCH(QString, text);
    QFETCH(int, cimType);
    QFETCH(QString, expected);

    Variant value;
    VARIANT* v = value.put();
    v->vt = static_cast<VARTYPE>(vt);
    switch (vt) {
    case VT_I4:
        v->lVal = static_cast<LONG>(integer);
        break;
    case VT_I2:
        v->iVal = static_cast<SHORT>(integer);
        break;
    case VT_UI1:
        v->bVal = static_cast<BYTE>(integer);
        break;
    case VT_BSTR:
        v->bstrVal = SysAllocString(reinterpret_cast<const wchar_t*>(text.utf16()));
        break;
    default:
        break;
    }
    QCOMPARE(shown(fromVariant(value.value(), static_cast<CIMTYPE>(cimType))), expected);
}

void TestPlatformWindows::errorTexts_data() {
    QTest::addColumn<qint64>("code");
    QTest::addColumn<QString>("described"); // what the failing call left behind; null: nothing
    QTest::addColumn<QString>("expected");  // the whole text after the action, as a pattern

    // WMI's codes: its own texts, or ours where it has none (Wine only repeats the code).
    QTest::newRow("not found") << qint64(WBEM_E_NOT_FOUND) << QString()
                               << R"(Not found \(0x80041002\))";
    QTest::newRow("invalid class")
        << qint64(WBEM_E_INVALID_CLASS) << QString() << R"(Invalid class \(0x80041010\))";
    QTest::newRow("generic failure")
        << qint64(WBEM_E_FAILED) << QString() << R"(Generic failure \(0x80041001\))";
    // A system code: the system's text.
    QTest::newRow("system code") << qint64(E_ACCESSDENIED) << QString()
                                 << R"(Access (is )?denied \(0x80070005\))";
    QTest::newRow("unknown code") << qint64(0x80049999) << QString()
                                  << R"(Unknown error \(0x80049999\))";
    // The failing call's own description comes first; its code is not repeated.
    QTest::newRow("described") << qint64(WBEM_E_PROVIDER_FAILURE) << "The provider said no.\r\n"
                               << R"(The provider said no \(0x80041004\))";
    QTest::newRow("described with its code")
        << qint64(WBEM_E_INVALID_NAMESPACE) << "No namespace here (code 0x8004100e)"
        << R"(No namespace here \(code 0x8004100e\))";
    QTest::newRow("empty description") << qint64(WBEM_E_PROVIDER_FAILURE) << ""
                                       << R"(Provider failure \(0x80041004\))";
}

void TestPlatformWindows::errorTexts() {
    QFETCH(qint64, code);
    QFETCH(QString, described);
    QFETCH(QString, expected);

    ComPtr<ICreateErrorInfo> create;
    QCOMPARE(CreateErrorInfo(create.put()), S_OK);
    ComPtr<IErrorInfo> info;
    QCOMPARE(create->QueryInterface(IID_IErrorInfo, info.putVoid()), S_OK);
    create->SetDescription(
        described.isNull()
            ? nullptr
            : const_cast<wchar_t*>(reinterpret_cast<const wchar_t*>(described.utf16())));
    SetErrorInfo(0, described.isNull() ? nullptr : info.get());

    try {
        check(static_cast<HRESULT>(code), "Cannot do it");
        QFAIL("no error");
    } catch (const PlatformError& error) {
        const QString text = QString::fromUtf8(error.what());
        const QRegularExpression pattern(
            QRegularExpression::anchoredPattern("Cannot do it: " + expected));
        QVERIFY2(pattern.match(text).hasMatch(), qPrintable(text));
    }
}

void TestPlatformWindows::missingFirmwareClass() {
    // No machine that runs the tests has the firmware.
    try {
        platformEnvironment()->firmwareClass();
        QSKIP("this machine has the firmware class");
    } catch (const PlatformError&) {
    }
    // The way start-up builds the facade: WMI's failure is printed, then NoDOVOWMIClass.
    qunsetenv("ORVANE_FIRMWARE");
    LineCapture printed;
    try {
        DOVOThermal thermal;
        QFAIL("the facade was built");
    } catch (const NoDOVOWMIClass& error) {
        QCOMPARE(QString::fromUtf8(error.what()), "DOVO WMI class not found in the system");
    }
    QCOMPARE(printed.lines().size(), qsizetype(1));
    const QString line = printed.lines().front();
    // Wine leaves no description of its own for the missing class.
    if (underWine()) {
        QCOMPARE(line, "Cannot get the WMI class DOVOWmiMethodFunction: Not found (0x80041002)");
    }
    const QRegularExpression shape(QRegularExpression::anchoredPattern(
        R"(Cannot get the WMI class DOVOWmiMethodFunction: (?!Error code)\w[^\r\n]*)"));
    QVERIFY2(shape.match(line).hasMatch(), qPrintable(line));
    QCOMPARE(line.count(QRegularExpression("0x8004[0-9A-F]{4}",
                                           QRegularExpression::CaseInsensitiveOption)),
             qsizetype(1));
}

void TestPlatformWindows::processorName() {
    const auto processors = platformEnvironment()->defaultNamespace()->instances("Win32_Processor");
    QVERIFY(!processors.empty());
    const QString name = nameOf(processors.front());
    QVERIFY2(!name.trimmed().isEmpty(), "the first processor has no name");

    DOVOThermal thermal(std::make_unique<DOVOWmiWrapper>(std::make_shared<ScriptedFirmware>()),
                        platformEnvironment()->defaultNamespace());
    QCOMPARE(thermal.getHardwareName(DOVOThermal::CPUFanIdx), name.toStdString());
}

void TestPlatformWindows::videoControllers() {
    const auto controllers =
        platformEnvironment()->defaultNamespace()->instances("Win32_VideoController");
    QVERIFY(!controllers.empty());
    // AdapterRAM is a uint32: never negative, whatever VARIANT carried it.
    std::int64_t largest = -1;
    QString largestName;
    for (const auto& controller : controllers) {
        const auto ram = controller.find("AdapterRAM");
        std::int64_t bytes = 0;
        if (ram != controller.end()) {
            if (const auto* value = std::get_if<std::int64_t>(&ram->second)) {
                bytes = *value;
                QVERIFY2(bytes >= 0 && bytes <= 0xFFFFFFFF, qPrintable(QString::number(bytes)));
            } else {
                QVERIFY(std::holds_alternative<std::monostate>(ram->second));
            }
        }
        if (bytes > largest) {
            largest = bytes;
            largestName = nameOf(controller);
        }
    }
    // Under X Wine describes a real-looking adapter of 4095 MiB, whose reading is negative as a
    // signed 32-bit value: that is the case this test is here for.
    if (underWine() && !qEnvironmentVariableIsEmpty("DISPLAY")) {
        QVERIFY2(
            largest >= std::int64_t{1} << 31,
            qPrintable(
                QString("%1 bytes at most: did the Wine session start without X?").arg(largest)));
    }

    DOVOThermal thermal(std::make_unique<DOVOWmiWrapper>(std::make_shared<ScriptedFirmware>()),
                        platformEnvironment()->defaultNamespace());
    QCOMPARE(QString::fromStdString(thermal.getHardwareName(DOVOThermal::GPUFanIdx).value_or("")),
             largestName);
}

QTEST_GUILESS_MAIN(TestPlatformWindows)
#include "tst_backend_platform_win.moc"
