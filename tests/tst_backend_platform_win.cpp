// SPDX-License-Identifier: GPL-3.0-or-later
#include "DOVOThermal.h"
#include "FirmwareEnvironment.h"
#include "PlatformError.h"
#include "backend_fakes.h"
#include "diagnostic_capture.h"
#include "wmi/ComSupport_win.h"
#include "wmi/WmiMethods_win.h"

#include <QRegularExpression>
#include <QTest>
#include <cstdint>

namespace {

// Checks the Windows backend against the WMI of the machine or of Wine: how VARIANTs become typed
// values, how failures become PlatformError texts, how a method's parameters are ordered and its
// argument passed, and which names the facade picks. StdRegProv and Win32_Process serve as the
// classes to call, because the tests do not expect the firmware's own class to be there. Wine's
// answers are known exactly, so several cases compare them literally under Wine and check only
// their shape or their values elsewhere.
bool underWine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    // Wine's ntdll exports this function and that of Windows does not, so finding its address is
    // enough and it need not be called.
    return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Puts the type in front of the value, so that the integer 5 and the text 5 stay different: "int
// 5" and "text 5". An empty value becomes "none", and what is neither integer, text nor empty
// becomes "other".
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

// The order of the out-parameters follows their ID qualifiers, which Wine gives none of
// StdRegProv's and Windows may give some: off Wine only the values are compared.
void compareOutParameters(const std::vector<OutParameter>& values, QStringList expected) {
    QStringList actual;
    for (const auto& value : values) {
        actual << shown(value);
    }
    // Sorting both lists drops only the order: a missing, additional or repeated value still makes
    // them differ.
    if (!underWine()) {
        actual.sort();
        expected.sort();
    }
    QCOMPARE(actual, expected);
}

// StdRegProv's methods take the registry's root key as their first parameter; the others stay
// empty, which names the root key itself and its default value.
const char* const REGISTRY_CLASS = "StdRegProv";
const char* const DEFAULT_NAMESPACE = "root\\cimv2";
// HKEY_CURRENT_USER as the 32-bit word that the methods take. Its top bit is set, so it would be
// negative in a signed 32-bit integer, which makes it a good probe for the conversion of the
// argument.
constexpr std::uint32_t HKCU_WORD = 0x80000001;

// The class name is passed a second time as the object path: the methods used here are static, so
// they are called on the class itself and need no instance.
std::shared_ptr<FirmwareInstance> registry() {
    return wmiMethodObject(DEFAULT_NAMESPACE, REGISTRY_CLASS, REGISTRY_CLASS);
}

// The path of an instance that surely exists while the test runs, its own process. Handle is a
// string property, hence the quotes: process 1234 gives Win32_Process.Handle="1234".
std::string ownProcessPath() {
    return "Win32_Process.Handle=\"" + std::to_string(GetCurrentProcessId()) + "\"";
}

// An absent name and one that is not text both give a null QString, which Qt treats as equal to an
// empty one.
QString nameOf(const InstanceProperties& instance) {
    const auto name = instance.find("Name");
    if (name == instance.end() || !std::holds_alternative<std::string>(name->second)) {
        return {};
    }
    return QString::fromStdString(std::get<std::string>(name->second));
}

} // namespace

// Qt Test runs a slot once for each row that the _data() slot of the same name adds. QFETCH finds
// a column by its name and demands the exact type it was added with, so both places have to change
// together.
class TestPlatformWindows : public QObject {
    Q_OBJECT

private slots:
    void unsignedProperties_data();
    void unsignedProperties();
    void errorTexts_data();
    void errorTexts();
    void missingFirmwareClass();
    void parameterOrder_data();
    void parameterOrder();
    void invocableMethods_data();
    void invocableMethods();
    void argumentReachesFirstParameter_data();
    void argumentReachesFirstParameter();
    void outParameters_data();
    void outParameters();
    void invocationErrors_data();
    void invocationErrors();
    void classInstances();
    void processorName();
    void videoControllers();
};

// Each row pairs the type and contents of a VARIANT with the CIM type that the property declares.
// WMI delivers unsigned 16-bit and 32-bit values in signed VARIANTs and 64-bit ones as decimal
// text, so the CIM type has to decide how the contents are read.
void TestPlatformWindows::unsignedProperties_data() {
    QTest::addColumn<int>("vt");
    QTest::addColumn<qint64>("integer");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("cimType");
    QTest::addColumn<QString>("expected");

    // Wine under X reports its adapter's 4095 MiB like this.
    QTest::newRow("uint32, negative I4")
        << int(VT_I4) << qint64(-1048576) << QString() << int(CIM_UINT32) << "int 4293918720";
    // Reading the same 32 bits as unsigned adds 2^32 to a negative value: -2147483648 + 4294967296
    // = 2147483648. In the row above, -1048576 becomes 4293918720 in the same way.
    QTest::newRow("uint32, -2^31")
        << int(VT_I4) << qint64(INT32_MIN) << QString() << int(CIM_UINT32) << "int 2147483648";
    QTest::newRow("uint32, all ones")
        << int(VT_I4) << qint64(-1) << QString() << int(CIM_UINT32) << "int 4294967295";
    QTest::newRow("uint32, small")
        << int(VT_I4) << qint64(536870912) << QString() << int(CIM_UINT32) << "int 536870912";
    // Same VARIANT type as in the rows above, other CIM type: a conversion that looked at VT_I4
    // alone would turn -5 into 4294967291.
    QTest::newRow("sint32 stays signed")
        << int(VT_I4) << qint64(-5) << QString() << int(CIM_SINT32) << "int -5";
    // The width matters as well as the sign: taking -1 as an unsigned 32-bit value would give
    // 4294967295 instead of 65535.
    QTest::newRow("uint16, negative I2")
        << int(VT_I2) << qint64(-1) << QString() << int(CIM_UINT16) << "int 65535";
    QTest::newRow("sint16 stays signed")
        << int(VT_I2) << qint64(-2) << QString() << int(CIM_SINT16) << "int -2";
    QTest::newRow("uint8") << int(VT_UI1) << qint64(200) << QString() << int(CIM_UINT8)
                           << "int 200";
    // 4294967296 is 2^32, one more than 32 bits can hold, so a conversion by way of a 32-bit
    // integer would lose it.
    QTest::newRow("uint64 as text")
        << int(VT_BSTR) << qint64(0) << "4294967296" << int(CIM_UINT64) << "int 4294967296";
    // A null VARIANT has to stay without a value whatever the CIM type says; a 0 here could not be
    // told from a real zero.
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
    // The tag says which member of the union is valid, so the switch fills just the one that
    // belongs to it. VT_NULL has no contents and takes the default branch.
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
        // QString and the Windows wchar_t both hold UTF-16 units, so a cast is enough. A BSTR
        // needs its own allocation with a length in front, which a plain pointer into the QString
        // does not have.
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

// Leaves the thread's COM error object as a failing call would and then gives check() only the
// code and the action. check() has to find the description by itself and has to throw: returning
// normally fails the test.
void TestPlatformWindows::errorTexts() {
    QFETCH(qint64, code);
    QFETCH(QString, described);
    QFETCH(QString, expected);

    ComPtr<ICreateErrorInfo> create;
    QCOMPARE(CreateErrorInfo(create.put()), S_OK);
    ComPtr<IErrorInfo> info;
    QCOMPARE(create->QueryInterface(IID_IErrorInfo, info.putVoid()), S_OK);
    // Null and empty are different cases: for an empty description the error object is installed
    // all the same, and the text must still be the one for the code. The const_cast is needed
    // because the COM signature takes a pointer to non-const.
    create->SetDescription(
        described.isNull()
            ? nullptr
            : const_cast<wchar_t*>(reinterpret_cast<const wchar_t*>(described.utf16())));
    // Passing null clears the thread's error object, so that a description left by an earlier row
    // or call does not show up in this one.
    SetErrorInfo(0, described.isNull() ? nullptr : info.get());

    try {
        // A code such as 0x80049999 is a positive number in the qint64 column. The cast to the
        // 32-bit HRESULT makes it negative, and that is how COM marks a failure.
        check(static_cast<HRESULT>(code), "Cannot do it");
        QFAIL("no error");
    } catch (const PlatformError& error) {
        const QString text = QString::fromUtf8(error.what());
        // The pattern is anchored at both ends, so a code given twice or a line break kept from
        // the description makes the match fail.
        const QRegularExpression pattern(
            QRegularExpression::anchoredPattern("Cannot do it: " + expected));
        QVERIFY2(pattern.match(text).hasMatch(), qPrintable(text));
    }
}

void TestPlatformWindows::missingFirmwareClass() {
    // No machine that runs the tests has the firmware.
    try {
        platformEnvironment()->firmwareClass();
        // QSKIP leaves the function, so what follows runs just on machines where asking for the
        // class has thrown.
        QSKIP("this machine has the firmware class");
    } catch (const PlatformError&) {
    }
    // The way start-up builds the facade: WMI's failure is printed, then NoDOVOWMIClass.
    qunsetenv("ORVANE_FIRMWARE");
    // The capture has to exist before the facade is built, because the line is printed while the
    // constructor runs and the exception itself carries another text.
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
    // This shape must hold on Wine and Windows alike: the action, then a text that begins with a
    // word character, does not begin with "Error code" and stays on one line.
    const QRegularExpression shape(QRegularExpression::anchoredPattern(
        R"(Cannot get the WMI class DOVOWmiMethodFunction: (?!Error code)\w[^\r\n]*)"));
    QVERIFY2(shape.match(line).hasMatch(), qPrintable(line));
    // The code must be in the line exactly once, whether WMI's description already brought it or
    // it was added. Both letter cases are accepted for the hexadecimal digits.
    QCOMPARE(line.count(QRegularExpression("0x8004[0-9A-F]{4}",
                                           QRegularExpression::CaseInsensitiveOption)),
             qsizetype(1));
}

void TestPlatformWindows::parameterOrder_data() {
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("method");
    QTest::addColumn<bool>("out");
    QTest::addColumn<QStringList>("expected");

    // Wine numbers GetOwner's User and Domain (ID 0 and 1) but not ReturnValue, which therefore
    // comes last although it is declared first.
    QTest::newRow("ID qualifiers")
        << "Win32_Process"
        << "GetOwner" << true << QStringList{"User", "Domain", "ReturnValue"};
    // Input parameters come in the order in which the class declares them. With hDefKey in front,
    // the single argument of invoke() lands in the root key.
    QTest::newRow("in, declared order")
        << "StdRegProv"
        << "GetStringValue" << false << QStringList{"hDefKey", "sSubKeyName", "sValueName"};
}

// Goes to WMI directly and not through wmiMethodObject(), because parameterNames() needs the
// signature objects themselves.
void TestPlatformWindows::parameterOrder() {
    QFETCH(QString, className);
    QFETCH(QString, method);
    QFETCH(bool, out);
    QFETCH(QStringList, expected);

    // COM has to be initialized on this thread before the first CoCreateInstance(), which would
    // otherwise fail.
    initializeCom();
    ComPtr<IWbemLocator> locator;
    QCOMPARE(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                              locator.putVoid()),
             S_OK);
    ComPtr<IWbemServices> services;
    // The null user and password mean the identity of the running process, and the other nulls and
    // the zero leave locale, flags, authority and context at their defaults.
    QCOMPARE(locator->ConnectServer(Bstr(L"root\\cimv2"), nullptr, nullptr, nullptr, 0, nullptr,
                                    nullptr, services.put()),
             S_OK);
    ComPtr<IWbemClassObject> theClass;
    // A bare class name as the path gives the class definition and not an instance. The definition
    // is needed because it is what GetMethod() reads signatures from.
    QCOMPARE(
        services->GetObject(Bstr(className.toStdWString()), 0, nullptr, theClass.put(), nullptr),
        S_OK);
    ComPtr<IWbemClassObject> in;
    ComPtr<IWbemClassObject> outSignature;
    // Input and output parameters come as two separate objects. A method without input parameters
    // leaves the first one null, as GetOwner does, so its row asks for the output side.
    QCOMPARE(theClass->GetMethod(method.toStdWString().c_str(), 0, in.put(), outSignature.put()),
             S_OK);
    QStringList names;
    for (const std::wstring& name : parameterNames(out ? outSignature.get() : in.get())) {
        names << QString::fromStdWString(name);
    }
    QCOMPARE(names, expected);
}

void TestPlatformWindows::invocableMethods_data() {
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("method");
    QTest::addColumn<bool>("expected");

    QTest::newRow("static method") << "StdRegProv"
                                   << "EnumKey" << true;
    QTest::newRow("another static method") << "StdRegProv"
                                           << "GetStringValue" << true;
    // The object path here is the class and not a process, and the answer is still true: the
    // question is whether the class has the method, not whether a call on this path would succeed.
    QTest::newRow("instance method") << "Win32_Process"
                                     << "GetOwner" << true;
    QTest::newRow("missing") << "StdRegProv"
                             << "NoSuchMethod" << false;
    // GetOwner exists in the same namespace but belongs to Win32_Process, so the search must stay
    // within the object's own class.
    QTest::newRow("another class's") << "StdRegProv"
                                     << "GetOwner" << false;
    // An empty name is answered with false like an unknown one; an exception would fail the row.
    QTest::newRow("empty name") << "StdRegProv"
                                << "" << false;
}

void TestPlatformWindows::invocableMethods() {
    QFETCH(QString, className);
    QFETCH(QString, method);
    QFETCH(bool, expected);

    const auto object =
        wmiMethodObject(DEFAULT_NAMESPACE, className.toStdString(), className.toStdString());
    QCOMPARE(object->hasInvocableMethod(method.toStdString()), expected);
}

void TestPlatformWindows::argumentReachesFirstParameter_data() {
    QTest::addColumn<quint32>("word");
    QTest::addColumn<qint64>("returnValue");

    // The root keys' words have the top bit set: a word that lost it, or did not arrive, names
    // no key, and the registry answers ERROR_INVALID_HANDLE (6).
    QTest::newRow("HKEY_CURRENT_USER") << quint32(HKCU_WORD) << qint64(0);
    QTest::newRow("HKEY_LOCAL_MACHINE") << quint32(0x80000002) << qint64(0);
    // Here the top bit is set and the word still names no root key, so the rows above do not pass
    // merely because that bit arrived.
    QTest::newRow("no root key") << quint32(0x80000099) << qint64(ERROR_INVALID_HANDLE);
    QTest::newRow("HKCU without its top bit")
        << quint32(HKCU_WORD & 0x7FFFFFFF) << qint64(ERROR_INVALID_HANDLE);
}

void TestPlatformWindows::argumentReachesFirstParameter() {
    QFETCH(quint32, word);
    QFETCH(qint64, returnValue);

    // The subkeys' names arrive as a list, which is no out-parameter value of ours.
    compareOutParameters(registry()->invoke("EnumKey", word),
                         {"int " + QString::number(returnValue), "none"});
}

void TestPlatformWindows::outParameters_data() {
    QTest::addColumn<QString>("value");

    QTest::newRow("ASCII") << "Orvane test value";
    // The result is compared as UTF-8, so these characters would be damaged by a conversion
    // through a code page that lacks some of them.
    QTest::newRow("beyond ASCII") << QString::fromUtf8("Grüße, 温度 °C");
}

void TestPlatformWindows::outParameters() {
    QFETCH(QString, value);
    // The guards stand before the write on purpose: first the variable that marks a test profile,
    // then the check that there is no default value which the test would overwrite and later
    // delete.
    if (qEnvironmentVariableIsEmpty("ORVANE_TEST_ROOT")) {
        QSKIP("writes the user's registry: only in a test profile (ORVANE_TEST_ROOT)");
    }
    // The default value of HKEY_CURRENT_USER itself is what GetStringValue reads here.
    DWORD size = 0;
    // Without a data buffer the call only reports the size, so it succeeds for an existing value
    // of whatever length.
    if (RegQueryValueExW(HKEY_CURRENT_USER, nullptr, nullptr, nullptr, nullptr, &size) ==
        ERROR_SUCCESS) {
        QSKIP("HKEY_CURRENT_USER has a default value already");
    }
    const std::wstring text = value.toStdWString();
    // The size is in bytes and includes the terminating null: "Orvane test value" has 17
    // characters, which gives (17 + 1) * 2 = 36 bytes.
    QCOMPARE(RegSetValueExW(HKEY_CURRENT_USER, nullptr, 0, REG_SZ,
                            reinterpret_cast<const BYTE*>(text.c_str()),
                            static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))),
             LSTATUS(ERROR_SUCCESS));
    // Removes the value when the function is left, so that the next row finds none and is not
    // skipped. It is declared after the write has succeeded, so it has nothing to delete on the
    // earlier ways out.
    struct Cleanup {
        ~Cleanup() { RegDeleteValueW(HKEY_CURRENT_USER, nullptr); }
    } cleanup;

    compareOutParameters(registry()->invoke("GetStringValue", HKCU_WORD),
                         {"int 0", "text " + value});
}

void TestPlatformWindows::invocationErrors_data() {
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("objectPath");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("wineText"); // the text after the action, as a pattern

    QTest::newRow("missing method") << "StdRegProv"
                                    << "StdRegProv"
                                    << "NoSuchMethod"
                                    << R"(Not found \(0x80041002\))";
    // The method and the process both exist here. What fails is that the argument has no parameter
    // to go into, so the expected text has no code at its end.
    QTest::newRow("no input parameter")
        << "Win32_Process" << QString::fromStdString(ownProcessPath()) << "GetOwner"
        << "it takes no input parameter";
    // The method exists in the class but not at the object the path names.
    QTest::newRow("another object's path")
        << "StdRegProv" << QString::fromStdString(ownProcessPath()) << "EnumKey"
        << R"(Invalid method \(0x8004102E\))";
}

void TestPlatformWindows::invocationErrors() {
    QFETCH(QString, className);
    QFETCH(QString, objectPath);
    QFETCH(QString, method);
    QFETCH(QString, wineText);

    // Built outside the try block: a wrong method name or the path of another class's object has
    // to be accepted here and may fail only in invoke().
    const auto object =
        wmiMethodObject(DEFAULT_NAMESPACE, className.toStdString(), objectPath.toStdString());
    try {
        object->invoke(method.toStdString(), HKCU_WORD);
        QFAIL("no error");
    } catch (const PlatformError& error) {
        const QString text = QString::fromUtf8(error.what());
        const QString action = "Cannot invoke the WMI method " + method + ": ";
        const QRegularExpression shape(QRegularExpression::anchoredPattern(
            QRegularExpression::escape(action) + R"((?!Error code)\w[^\r\n]*)"));
        QVERIFY2(shape.match(text).hasMatch(), qPrintable(text));
        if (underWine()) {
            // The action is taken literally and therefore escaped, while wineText is a pattern
            // already and must stay as it is.
            const QRegularExpression exact(
                QRegularExpression::anchoredPattern(QRegularExpression::escape(action) + wineText));
            QVERIFY2(exact.match(text).hasMatch(), qPrintable(text));
        }
    }
}

void TestPlatformWindows::classInstances() {
    // Every instance is reached through the path WMI gave it.
    const auto processes = wmiMethodClass(DEFAULT_NAMESPACE, "Win32_Process")->instances();
    QVERIFY(!processes.empty());
    for (const auto& process : processes) {
        QVERIFY(process->hasInvocableMethod("GetOwner"));
        // EnumKey belongs to StdRegProv, so a process has to deny it, just as it has to confirm
        // GetOwner in the line above.
        QVERIFY(!process->hasInvocableMethod("EnumKey"));
    }
    // Wine also lists the registry provider as an instance of its class, as the firmware's
    // class lists its one instance: calls on it arrive through its path.
    const auto registries = wmiMethodClass(DEFAULT_NAMESPACE, REGISTRY_CLASS)->instances();
    if (underWine()) {
        QCOMPARE(registries.size(), std::size_t{1});
    }
    // Outside Wine the list may be empty, and then the loop checks nothing. Any instance in it has
    // to answer as the class itself does in argumentReachesFirstParameter(): 0 and a list shown as
    // "none".
    for (const auto& instance : registries) {
        compareOutParameters(instance->invoke("EnumKey", HKCU_WORD), {"int 0", "none"});
    }
    try {
        // A missing class has to be reported as soon as it is asked for, before instances() is
        // called on it.
        wmiMethodClass(DEFAULT_NAMESPACE, "NoSuchClass");
        QFAIL("no error");
    } catch (const PlatformError& error) {
        QVERIFY2(
            QString::fromUtf8(error.what()).startsWith("Cannot get the WMI class NoSuchClass: "),
            error.what());
    }
}

void TestPlatformWindows::processorName() {
    const auto processors = platformEnvironment()->defaultNamespace()->instances("Win32_Processor");
    QVERIFY(!processors.empty());
    const QString name = nameOf(processors.front());
    QVERIFY2(!name.trimmed().isEmpty(), "the first processor has no name");

    // The firmware is scripted and the names come from the machine's WMI, so the facade can be
    // tested on a machine without the firmware.
    DOVOThermal thermal(std::make_unique<DOVOWmiWrapper>(std::make_shared<ScriptedFirmware>()),
                        platformEnvironment()->defaultNamespace());
    // The facade has to give the first processor's name exactly as WMI does, with any spaces
    // around it: trimmed() above serves only the check for emptiness.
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
                // A property that is present without a value is accepted and counts as 0 bytes,
                // like a missing one. Any other type fails.
                QVERIFY(std::holds_alternative<std::monostate>(ram->second));
            }
        }
        // As the search starts at -1, an adapter without a memory size can still be chosen with
        // its 0 bytes. The strict comparison keeps the first of several equal ones, and the facade
        // has to choose the same way.
        if (bytes > largest) {
            largest = bytes;
            largestName = nameOf(controller);
        }
    }
    // Under X Wine describes a real-looking adapter of 4095 MiB, whose reading is negative as a
    // signed 32-bit value: that is the case this test is here for.
    if (underWine() && !qEnvironmentVariableIsEmpty("DISPLAY")) {
        // 2^31 is the smallest size that turns negative when read as a signed 32-bit value; 4095
        // MiB is 4293918720 bytes and lies above it.
        QVERIFY2(
            largest >= std::int64_t{1} << 31,
            qPrintable(
                QString("%1 bytes at most: did the Wine session start without X?").arg(largest)));
    }

    DOVOThermal thermal(std::make_unique<DOVOWmiWrapper>(std::make_shared<ScriptedFirmware>()),
                        platformEnvironment()->defaultNamespace());
    // nameOf() gives an empty string for an adapter without a name, and value_or() does the same
    // for the facade, so that such an adapter compares equal on both sides.
    QCOMPARE(QString::fromStdString(thermal.getHardwareName(DOVOThermal::GPUFanIdx).value_or("")),
             largestName);
}

QTEST_GUILESS_MAIN(TestPlatformWindows)
#include "tst_backend_platform_win.moc"
