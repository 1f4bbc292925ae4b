// SPDX-License-Identifier: GPL-3.0-or-later
#include "ComSupport_win.h"

#include "PlatformError.h"

#include <cstdio>
#include <mutex>

namespace {

// One line, without the trailing full stop and line break that system texts carry.
std::string trimmedLine(std::string text) {
    // Breaks inside the text become spaces too, so a text of several lines still ends up as one.
    for (char& c : text) {
        if (c == '\r' || c == '\n') {
            c = ' ';
        }
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '.')) {
        text.pop_back();
    }
    const auto first = text.find_first_not_of(' ');
    return first == std::string::npos ? std::string{} : text.substr(first);
}

// Changes ASCII letters only, whatever the locale, so the bytes of other UTF-8 characters stay as
// they are.
std::string lowered(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

// GetErrorInfo hands over the thread's error object and clears it, so a second call for the same
// failure finds nothing. It answers S_FALSE, a success code, when there is none, hence the
// comparison with S_OK.
std::string errorInfoText() {
    ComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, info.put()) != S_OK || !info) {
        return {};
    }
    BSTR description = nullptr;
    std::string text;
    if (SUCCEEDED(info->GetDescription(&description)) && description) {
        text = narrow(description);
    }
    // Freed whether or not the call succeeded; SysFreeString accepts null.
    SysFreeString(description);
    return trimmedLine(text);
}

// WMI's own codes (0x8004xxxx) are not in the system's message table.
std::string wmiStatusText(HRESULT result) {
    // Creating this object needs COM on the thread. When COM itself could not be initialised this
    // fails, and the empty result sends hresultText() on to its other sources.
    ComPtr<IWbemStatusCodeText> status;
    if (FAILED(CoCreateInstance(CLSID_WbemStatusCodeText, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IWbemStatusCodeText, status.putVoid()))) {
        return {};
    }
    BSTR description = nullptr;
    std::string text;
    if (SUCCEEDED(status->GetErrorCodeText(result, 0, 0, &description)) && description) {
        text = narrow(description);
    }
    SysFreeString(description);
    text = trimmedLine(text);
    // Some WMI implementations know no texts and only repeat the code.
    if (lowered(text).starts_with("error code")) {
        return {};
    }
    return text;
}

struct WbemText {
    WBEMSTATUS code;
    const char* text;
};

// The texts WMI itself gives for its common codes, for when it gives none.
constexpr WbemText WBEM_TEXTS[] = {
    {WBEM_E_FAILED, "Generic failure"},
    {WBEM_E_NOT_FOUND, "Not found"},
    {WBEM_E_ACCESS_DENIED, "Access denied"},
    {WBEM_E_PROVIDER_FAILURE, "Provider failure"},
    {WBEM_E_TYPE_MISMATCH, "Type mismatch"},
    {WBEM_E_OUT_OF_MEMORY, "Out of memory"},
    {WBEM_E_INVALID_CONTEXT, "Invalid context"},
    {WBEM_E_INVALID_PARAMETER, "Invalid parameter"},
    {WBEM_E_NOT_AVAILABLE, "Not available"},
    {WBEM_E_CRITICAL_ERROR, "Critical error"},
    {WBEM_E_NOT_SUPPORTED, "Not supported"},
    {WBEM_E_INVALID_NAMESPACE, "Invalid namespace"},
    {WBEM_E_INVALID_OBJECT, "Invalid object"},
    {WBEM_E_INVALID_CLASS, "Invalid class"},
    {WBEM_E_PROVIDER_NOT_FOUND, "Provider not found"},
    {WBEM_E_PROVIDER_LOAD_FAILURE, "Provider load failure"},
    {WBEM_E_INITIALIZATION_FAILURE, "Initialization failure"},
    {WBEM_E_TRANSPORT_FAILURE, "Transport failure"},
    {WBEM_E_INVALID_OPERATION, "Invalid operation"},
    {WBEM_E_INVALID_QUERY, "Invalid query"},
    {WBEM_E_INVALID_QUERY_TYPE, "Invalid query type"},
    {WBEM_E_UNEXPECTED, "Unexpected"},
    {WBEM_E_ILLEGAL_OPERATION, "Illegal operation"},
    {WBEM_E_INVALID_SYNTAX, "Invalid syntax"},
    {WBEM_E_PROVIDER_NOT_CAPABLE, "Provider not capable"},
    {WBEM_E_INVALID_METHOD, "Invalid method"},
    {WBEM_E_INVALID_METHOD_PARAMETERS, "Invalid method parameters"},
    {WBEM_E_INVALID_PROPERTY, "Invalid property"},
    {WBEM_E_CALL_CANCELLED, "Call cancelled"},
    {WBEM_E_SHUTTING_DOWN, "Shutting down"},
    {WBEM_E_UNSUPPORTED_PARAMETER, "Unsupported parameter"},
    {WBEM_E_INVALID_OBJECT_PATH, "Invalid object path"},
    {WBEM_E_SERVER_TOO_BUSY, "Server too busy"},
    {WBEM_E_METHOD_NOT_IMPLEMENTED, "Method not implemented"},
    {WBEM_E_METHOD_DISABLED, "Method disabled"},
    {WBEM_E_TIMED_OUT, "Timed out"},
    {WBEM_E_QUOTA_VIOLATION, "Quota violation"},
};

std::string wbemTableText(HRESULT result) {
    for (const WbemText& entry : WBEM_TEXTS) {
        // The cast brings the enum constant to HRESULT's signed type, so that codes with the high
        // bit set compare by equal bits.
        if (static_cast<HRESULT>(entry.code) == result) {
            return entry.text;
        }
    }
    return {};
}

std::string systemText(HRESULT result) {
    wchar_t* buffer = nullptr;
    // With ALLOCATE_BUFFER the function stores the address of its own buffer through the pointer
    // argument, hence the cast, and the caller has to release it with LocalFree. IGNORE_INSERTS
    // leaves placeholders such as %1 alone, since no arguments are passed for them.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(result), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text;
    if (length && buffer) {
        text = narrow(buffer);
    }
    LocalFree(buffer);
    return trimmedLine(text);
}

// The text with the code once, so that a report can be looked up.
std::string withCode(std::string text, HRESULT result) {
    // "0x", eight digits and the terminator take 11 of the 16 characters.
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(result));
    if (text.empty()) {
        text = "Unknown error";
    }
    // Compared without regard to case: a text that already holds "0x8004100e" does not get
    // "0x8004100E" appended.
    if (lowered(text).find(lowered(code)) == std::string::npos) {
        text += std::string(" (") + code + ")";
    }
    return text;
}

// A WMI integer as the value of its declared type: WMI carries unsigned types in signed
// VARIANTs (uint32 in VT_I4), so their large values arrive negative.
std::int64_t asDeclared(std::int64_t value, CIMTYPE type) {
    // A uint32 of 0xFFFFFFFF arrives in VT_I4 as -1, and the mask makes it 4294967295; the same -1
    // declared as uint16 becomes 65535. Signed types pass unchanged.
    switch (type) {
    case CIM_UINT8:
        return value & 0xFF;
    case CIM_UINT16:
        return value & 0xFFFF;
    case CIM_UINT32:
        return value & 0xFFFFFFFF;
    default:
        return value;
    }
}

} // namespace

// The first conversion measures and the second fills. The length is passed explicitly, so no
// terminator is counted. Empty text returns early because MultiByteToWideChar treats a length of 0
// as an error.
std::wstring widen(const std::string& text) {
    if (text.empty()) {
        return {};
    }
    const int length =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                        length);
    return wide;
}

std::string narrow(const wchar_t* text) {
    if (!text || !*text) {
        return {};
    }
    // A length of -1 means "up to the terminator", and the measured size then includes it. The
    // terminator is written into the string and cut off by the resize below; a failed conversion
    // measures 0 and yields an empty string.
    const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, result.data(), length, nullptr, nullptr);
    result.resize(static_cast<std::size_t>(length > 0 ? length - 1 : 0));
    return result;
}

std::string hresultText(HRESULT result) {
    std::string text = wmiStatusText(result);
    if (text.empty()) {
        text = wbemTableText(result);
    }
    if (text.empty()) {
        text = systemText(result);
    }
    return withCode(std::move(text), result);
}

// Any success code passes, S_FALSE included, so a caller that must tell such codes apart has to
// look at the result itself.
void check(HRESULT result, const std::string& action) {
    if (SUCCEEDED(result)) {
        return;
    }
    // Read before hresultText(), which makes COM calls of its own. The description is consumed by
    // this read, so it is kept for the message.
    const std::string described = errorInfoText();
    const std::string text = described.empty() ? hresultText(result) : withCode(described, result);
    throw PlatformError(action + ": " + text);
}

// Two scopes meet here: the COM apartment belongs to the thread and the security settings to the
// process. Every call passes through both parts, and a repeated call costs little more than two
// tests.
void initializeCom() {
    // COM stays initialised on this thread for the life of the process.
    thread_local bool initialised = false;
    if (!initialised) {
        const HRESULT result = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        // Someone else (the toolkit) may have chosen the thread's model first; that is fine.
        if (result != RPC_E_CHANGED_MODE) {
            // S_FALSE, for a thread already initialised in the same model, passes as success. On a
            // failure this throws before the flag is set, so the next call on the thread tries
            // again.
            check(result, "Cannot initialise COM");
        }
        initialised = true;
    }
    static std::once_flag once;
    static HRESULT security = S_OK;
    // CoInitializeSecurity may succeed only once per process and needs COM initialised first,
    // hence its place after the block above. The lambda stores the result instead of throwing, so
    // a failure is not retried but reported to each later caller as well.
    std::call_once(once, [] {
        security = CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT,
                                        RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE, nullptr);
    });
    // Too late means the process has its security set already, which serves as well.
    if (security != RPC_E_TOO_LATE) {
        check(security, "Cannot initialise COM security");
    }
}

// The VARIANT's own tag selects which member to read and which kind of value comes out; the
// declared CIM type then corrects the sign of narrow integers and marks the strings that are
// really 64-bit numbers.
OutParameter fromVariant(const VARIANT& value, CIMTYPE type) {
    switch (value.vt) {
    case VT_EMPTY:
    case VT_NULL:
        return std::monostate{};
    case VT_BOOL:
        return value.boolVal != VARIANT_FALSE;
    case VT_I1:
        return asDeclared(value.cVal, type);
    case VT_UI1:
        return asDeclared(value.bVal, type);
    case VT_I2:
        return asDeclared(value.iVal, type);
    case VT_UI2:
        return asDeclared(value.uiVal, type);
    case VT_I4:
        return asDeclared(value.lVal, type);
    case VT_UI4:
        return asDeclared(value.ulVal, type);
    case VT_INT:
        return asDeclared(value.intVal, type);
    case VT_UINT:
        return asDeclared(value.uintVal, type);
    case VT_I8:
        return std::int64_t{value.llVal};
    case VT_UI8:
        // Values above the signed 64-bit maximum keep their bits and so come out negative.
        return static_cast<std::int64_t>(value.ullVal);
    case VT_R4:
        return double{value.fltVal};
    case VT_R8:
        return value.dblVal;
    case VT_BSTR: {
        const std::string text = narrow(value.bstrVal);
        // Only the declared type tells a number from a string here: "42" declared as uint64
        // becomes the integer 42, declared as a string it stays text. Text that does not parse, or
        // is out of range, is returned as text rather than raised as an error.
        if (type == CIM_SINT64 || type == CIM_UINT64) {
            try {
                return type == CIM_SINT64 ? std::int64_t{std::stoll(text)}
                                          : static_cast<std::int64_t>(std::stoull(text));
            } catch (const std::exception&) {
                return text;
            }
        }
        return text;
    }
    default:
        // Kinds not listed, arrays for example, read the same as null.
        return std::monostate{};
    }
}
