// SPDX-License-Identifier: GPL-3.0-or-later
#include "ComSupport_win.h"
#include "FirmwareEnvironment.h"
#include "PlatformError.h"
#include "WmiMethods_win.h"

#include <algorithm>
#include <climits>

namespace {

// Reaches WMI through COM: connects to a namespace, fetches a class definition, finds the class's
// instances and calls their methods with one 32-bit argument. Connection and definition are shared
// with the instances through counted references, so an instance may outlive the class object that
// made it. Returned values pass through fromVariant(), and failed calls through check(), which
// turns them into PlatformError. Hardware queries use the same connecting and enumerating code on
// another namespace.
const char* const FIRMWARE_NAMESPACE = "root\\WMI";
const char* const DEFAULT_NAMESPACE = "root\\cimv2";
const char* const FIRMWARE_CLASS = "DOVOWmiMethodFunction";

// COM has to be ready on the calling thread before the locator can be created, so each connection
// starts with initializeCom().
ComPtr<IWbemServices> connectNamespace(const std::string& name) {
    initializeCom();
    ComPtr<IWbemLocator> locator;
    check(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                           locator.putVoid()),
          "Cannot create the WMI locator");
    ComPtr<IWbemServices> services;
    // The null user and password mean the current user's identity. The temporary Bstr lives until
    // the whole statement ends, and so through the call.
    check(locator->ConnectServer(Bstr(widen(name)), nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                                 services.put()),
          "Cannot connect to the WMI namespace " + name);
    // Set before the proxy is used for any request: it lets WMI impersonate the caller when it
    // checks access.
    check(CoSetProxyBlanket(services.get(), RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr,
                            RPC_C_AUTHN_LEVEL_CALL, RPC_C_IMP_LEVEL_IMPERSONATE, nullptr,
                            EOAC_NONE),
          "Cannot set the security of the WMI namespace " + name);
    return services;
}

// The enumeration is semisynchronous: creating the enumerator returns at once, so an error such as
// an unknown class may show only in Next(). Both places therefore report the same action.
std::vector<ComPtr<IWbemClassObject>> enumerate(IWbemServices* services,
                                                const std::wstring& className) {
    const std::string action = "Cannot enumerate the instances of " + narrow(className.c_str());
    ComPtr<IEnumWbemClassObject> enumerator;
    check(services->CreateInstanceEnum(Bstr(className),
                                       WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY,
                                       nullptr, enumerator.put()),
          action);
    // The enumerator is a proxy of its own and does not take over the security set on the
    // services.
    check(CoSetProxyBlanket(enumerator.get(), RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr,
                            RPC_C_AUTHN_LEVEL_CALL, RPC_C_IMP_LEVEL_IMPERSONATE, nullptr,
                            EOAC_NONE),
          action);
    std::vector<ComPtr<IWbemClassObject>> objects;
    for (;;) {
        ComPtr<IWbemClassObject> object;
        ULONG returned = 0;
        const HRESULT result =
            enumerator->Next(static_cast<LONG>(WBEM_INFINITE), 1, object.put(), &returned);
        // The end of the enumeration comes as WBEM_S_FALSE, a success code that passes here; the
        // returned count of 0 then ends the loop. Only real failures throw.
        check(result, action);
        if (returned == 0 || !object) {
            break;
        }
        objects.push_back(object);
    }
    return objects;
}

// The non-system properties of an object, in their declared order.
std::vector<std::pair<std::wstring, OutParameter>> propertiesOf(IWbemClassObject* object) {
    std::vector<std::pair<std::wstring, OutParameter>> properties;
    check(object->BeginEnumeration(WBEM_FLAG_NONSYSTEM_ONLY), "Cannot read WMI properties");
    for (;;) {
        BSTR name = nullptr;
        Variant value;
        CIMTYPE type = CIM_EMPTY;
        const HRESULT result = object->Next(0, &name, value.put(), &type, nullptr);
        // Both the normal end, WBEM_S_NO_MORE_DATA, and failures arrive here. The enumeration is
        // closed first, because check() throws for a failure; for the normal end it does nothing
        // and the loop is left.
        if (result != WBEM_S_NO_ERROR) {
            SysFreeString(name);
            object->EndEnumeration();
            check(result, "Cannot read WMI properties");
            break;
        }
        properties.emplace_back(name ? name : L"", fromVariant(value.value(), type));
        // Next() hands over ownership of the name, so it is freed once it has been copied.
        SysFreeString(name);
    }
    return properties;
}

} // namespace

std::vector<std::wstring> parameterNames(IWbemClassObject* signature) {
    std::vector<std::pair<long, std::wstring>> ordered;
    for (const auto& [name, value] : propertiesOf(signature)) {
        // The largest value stands for "no ID", and the stable sort below keeps such parameters
        // last in declared order. Parameters a (ID 1), b (no ID) and c (ID 0) come out as c, a, b.
        long id = LONG_MAX;
        ComPtr<IWbemQualifierSet> qualifiers;
        // A parameter whose qualifiers cannot be read is treated as one without an ID rather than
        // as an error.
        if (SUCCEEDED(signature->GetPropertyQualifierSet(name.c_str(), qualifiers.put())) &&
            qualifiers) {
            Variant qualifier;
            if (SUCCEEDED(qualifiers->Get(L"ID", 0, qualifier.put(), nullptr)) &&
                qualifier.value().vt == VT_I4) {
                id = qualifier.value().lVal;
            }
        }
        ordered.emplace_back(id, name);
    }
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::wstring> names;
    for (auto& entry : ordered) {
        names.push_back(std::move(entry.second));
    }
    return names;
}

namespace {

// One callable object. The class definition supplies the method signatures, while the path names
// the object that the call is sent to.
class WmiFirmwareInstance : public FirmwareInstance {
public:
    WmiFirmwareInstance(ComPtr<IWbemServices> services, ComPtr<IWbemClassObject> firmwareClass,
                        std::wstring path)
        : _services(std::move(services)), _class(std::move(firmwareClass)), _path(std::move(path)) {
    }

    // Looks the method up in the class definition without running anything. Any failure of the
    // lookup, not just an unknown name, gives false.
    bool hasInvocableMethod(const std::string& name) const override {
        ComPtr<IWbemClassObject> in;
        ComPtr<IWbemClassObject> out;
        return _class->GetMethod(widen(name).c_str(), 0, in.put(), out.put()) == WBEM_S_NO_ERROR;
    }

    // Fetches the method's signature, spawns an input object from it, puts the argument into the
    // first input parameter by ID order, executes the method and reads the results in the same
    // kind of order. Further input parameters are left as the spawned object has them.
    std::vector<OutParameter> invoke(const std::string& name, std::uint32_t argument) override {
        const std::wstring method = widen(name);
        const std::string action = "Cannot invoke the WMI method " + name;
        ComPtr<IWbemClassObject> inSignature;
        ComPtr<IWbemClassObject> outSignature;
        check(_class->GetMethod(method.c_str(), 0, inSignature.put(), outSignature.put()), action);
        // For a method without input parameters GetMethod succeeds but leaves the signature null,
        // so the check above does not catch it.
        if (!inSignature) {
            throw PlatformError(action + ": it takes no input parameter");
        }
        const std::vector<std::wstring> inNames = parameterNames(inSignature.get());
        if (inNames.empty()) {
            throw PlatformError(action + ": it takes no input parameter");
        }
        ComPtr<IWbemClassObject> in;
        check(inSignature->SpawnInstance(0, in.put()), action);
        CIMTYPE type = CIM_UINT32;
        // Only the declared type is wanted here, so the value pointer is null.
        check(inSignature->Get(inNames.front().c_str(), 0, nullptr, &type, nullptr), action);
        Variant word;
        if (type == CIM_UINT64 || type == CIM_SINT64) {
            word.get()->vt = VT_BSTR;
            // WMI takes 64-bit integers as decimal text. The string belongs to the Variant, whose
            // destructor frees it.
            word.get()->bstrVal = SysAllocString(std::to_wstring(argument).c_str());
        } else {
            // WMI carries unsigned 32-bit values in a signed VARIANT: same bits.
            word.get()->vt = VT_I4;
            word.get()->lVal = static_cast<LONG>(argument);
        }
        check(in->Put(inNames.front().c_str(), 0, word.get(), 0), action);

        ComPtr<IWbemClassObject> out;
        check(_services->ExecMethod(Bstr(_path), Bstr(method), 0, nullptr, in.get(), out.put(),
                                    nullptr),
              action);
        // The signature, not the returned object, fixes the order of the results. It is null for a
        // method that returns nothing, which gives an empty list and the error below.
        const std::vector<std::wstring> outNames =
            outSignature ? parameterNames(outSignature.get()) : std::vector<std::wstring>{};
        // Thanks to this test a successful call returns at least one value, though that value may
        // itself be null.
        if (!out || outNames.empty()) {
            throw PlatformError(action + ": it returned no out-parameter");
        }
        std::vector<OutParameter> parameters;
        for (const std::wstring& outName : outNames) {
            Variant value;
            CIMTYPE outType = CIM_EMPTY;
            check(out->Get(outName.c_str(), 0, value.put(), &outType, nullptr), action);
            parameters.push_back(fromVariant(value.value(), outType));
        }
        return parameters;
    }

private:
    ComPtr<IWbemServices> _services;
    ComPtr<IWbemClassObject> _class;
    std::wstring _path;
};

// The constructor connects and fetches the definition, so an object of this class exists only when
// both have succeeded.
class WmiFirmwareClass : public FirmwareClass {
public:
    WmiFirmwareClass(const std::string& namespaceName, const std::string& className)
        : _services(connectNamespace(namespaceName)), _name(className) {
        check(_services->GetObject(Bstr(widen(className)), 0, nullptr, _class.put(), nullptr),
              "Cannot get the WMI class " + className);
    }

    // Each call enumerates afresh, so the result reflects the instances present at that moment.
    std::vector<std::shared_ptr<FirmwareInstance>> instances() override {
        std::vector<std::shared_ptr<FirmwareInstance>> result;
        for (const auto& found : enumerate(_services.get(), widen(_name))) {
            Variant path;
            check(found->Get(L"__PATH", 0, path.put(), nullptr, nullptr),
                  "Cannot read the path of a " + _name + " instance");
            // The path property can be null, and bstrVal may be read only when the tag says that
            // the VARIANT holds a string.
            if (path.value().vt != VT_BSTR) {
                throw PlatformError("A " + _name + " instance has no path");
            }
            result.push_back(objectAt(path.value().bstrVal));
        }
        return result;
    }

    // The path is not looked up here; one that leads to no object shows up as an error from
    // invoke().
    std::shared_ptr<FirmwareInstance> objectAt(std::wstring path) const {
        return std::make_shared<WmiFirmwareInstance>(_services, _class, std::move(path));
    }

private:
    ComPtr<IWbemServices> _services;
    ComPtr<IWbemClassObject> _class;
    std::string _name;
};

class WmiHardwareInfo : public HardwareInfoSource {
public:
    explicit WmiHardwareInfo(ComPtr<IWbemServices> services) : _services(std::move(services)) {}

    std::vector<InstanceProperties> instances(const std::string& className) override {
        std::vector<InstanceProperties> result;
        for (const auto& object : enumerate(_services.get(), widen(className))) {
            InstanceProperties properties;
            for (auto& [name, value] : propertiesOf(object.get())) {
                // Null properties stay in the map with an empty value, so a key's presence does
                // not mean that there is data.
                properties[narrow(name.c_str())] = std::move(value);
            }
            result.push_back(std::move(properties));
        }
        return result;
    }

private:
    ComPtr<IWbemServices> _services;
};

class WindowsEnvironment : public FirmwareEnvironment {
public:
    // Every call opens a connection of its own and throws PlatformError when the namespace or the
    // class cannot be reached.
    std::unique_ptr<FirmwareClass> firmwareClass() override {
        return wmiMethodClass(FIRMWARE_NAMESPACE, FIRMWARE_CLASS);
    }

    std::unique_ptr<HardwareInfoSource> defaultNamespace() override {
        return std::make_unique<WmiHardwareInfo>(connectNamespace(DEFAULT_NAMESPACE));
    }
};

} // namespace

std::unique_ptr<FirmwareEnvironment> platformEnvironment() {
    return std::make_unique<WindowsEnvironment>();
}

std::unique_ptr<FirmwareClass> wmiMethodClass(const std::string& namespaceName,
                                              const std::string& className) {
    return std::make_unique<WmiFirmwareClass>(namespaceName, className);
}

std::shared_ptr<FirmwareInstance> wmiMethodObject(const std::string& namespaceName,
                                                  const std::string& className,
                                                  const std::string& objectPath) {
    // The temporary class object is gone after this statement; the returned instance holds its own
    // references to the connection and the definition.
    return WmiFirmwareClass(namespaceName, className).objectAt(widen(objectPath));
}
