/*
 * Turns COM and WMI values into standard C++ ones and COM failures into PlatformError exceptions.
 * check() is the centre: on a failed HRESULT it throws with text from the first of three sources
 * that has any, and initializeCom() reports its own failures through it. Text crosses the boundary
 * as UTF-8 through widen() and narrow(); the error helpers and fromVariant() rely on the latter.
 * The COM apartment is tracked per thread, the security setup once per process.
 */
#include "ComSupport_win.h"

#include "PlatformError.h"

#include <cstdio>
#include <mutex>

namespace {

// Strips only the end, so that check() can append the code on the same line: "Access is
// denied.\r\n" becomes "Access is denied". Text made up of nothing but these characters comes back
// empty, which sends check() on to its next source.
std::string trimmedLine(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' ||
                             text.back() == '.')) {
        text.pop_back();
    }
    return text;
}

std::string errorInfoText() {
    ComPtr<IErrorInfo> info;
    // GetErrorInfo hands over the thread's error object and clears it, so the text can be fetched
    // once. It returns S_FALSE when there is none, which SUCCEEDED would let through.
    if (GetErrorInfo(0, info.put()) != S_OK || !info) {
        return {};
    }
    BSTR description = nullptr;
    std::string text;
    if (SUCCEEDED(info->GetDescription(&description)) && description) {
        text = narrow(description);
    }
    // The BSTR belongs to the caller; SysFreeString accepts null, so the failed path needs no
    // branch.
    SysFreeString(description);
    return trimmedLine(text);
}

// WMI's own codes (0x8004xxxx) are not in the system's message table.
std::string wmiStatusText(HRESULT result) {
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
    return trimmedLine(text);
}

std::string systemText(HRESULT result) {
    wchar_t* buffer = nullptr;
    // With ALLOCATE_BUFFER the function stores a pointer through the buffer argument, hence the
    // cast of its address, and LocalFree must release it. IGNORE_INSERTS leaves marks such as %1
    // alone, as no arguments are supplied.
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

} // namespace

std::wstring widen(const std::string& text) {
    if (text.empty()) {
        return {};
    }
    // The first call measures, the second fills. Passing the size rather than -1 keeps the
    // terminator out of the count.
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
    const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, result.data(), length, nullptr, nullptr);
    // With -1 as input length the count includes the NUL: "abc" measures 4 and shrinks to 3. A
    // failed conversion measures 0 and leaves an empty string.
    result.resize(static_cast<std::size_t>(length > 0 ? length - 1 : 0));
    return result;
}

void check(HRESULT result, const std::string& action) {
    if (SUCCEEDED(result)) {
        return;
    }
    // This source goes first because wmiStatusText() makes COM calls of its own, which could
    // replace the thread's error object.
    std::string text = errorInfoText();
    if (text.empty()) {
        text = wmiStatusText(result);
    }
    if (text.empty()) {
        text = systemText(result);
    }
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(result));
    if (text.empty()) {
        text = "Unknown error";
    }
    if (text.find(code) == std::string::npos) {
        text += std::string(" (") + code + ")";
    }
    throw PlatformError(action + ": " + text);
}

void initializeCom() {
    // COM stays initialised on this thread for the life of the process.
    thread_local bool initialised = false;
    if (!initialised) {
        const HRESULT result = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        // Someone else (the toolkit) may have chosen the thread's model first; that is fine.
        if (result != RPC_E_CHANGED_MODE) {
            check(result, "Cannot initialise COM");
        }
        // Reached only when check() did not throw, so a failed attempt is repeated on the thread's
        // next call.
        initialised = true;
    }
    static std::once_flag once;
    static HRESULT security = S_OK;
    // The result is stored outside the lambda, so a failed setup throws on every later call too,
    // not just the first.
    std::call_once(once, [] {
        security = CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT,
                                        RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE, nullptr);
    });
    // Too late means the process has its security set already, which serves as well.
    if (security != RPC_E_TOO_LATE) {
        check(security, "Cannot initialise COM security");
    }
}

OutParameter fromVariant(const VARIANT& value, CIMTYPE type) {
    switch (value.vt) {
    case VT_EMPTY:
    case VT_NULL:
        return std::monostate{};
    case VT_BOOL:
        return value.boolVal != VARIANT_FALSE;
    case VT_I1:
        return std::int64_t{value.cVal};
    case VT_UI1:
        return std::int64_t{value.bVal};
    case VT_I2:
        return std::int64_t{value.iVal};
    case VT_UI2:
        return std::int64_t{value.uiVal};
    case VT_I4:
        return std::int64_t{value.lVal};
    case VT_UI4:
        return std::int64_t{value.ulVal};
    case VT_INT:
        return std::int64_t{value.intVal};
    case VT_UINT:
        return std::int64_t{value.uintVal};
    case VT_I8:
        return std::int64_t{value.llVal};
    case VT_UI8:
        // Values above the signed maximum wrap: 0xFFFFFFFFFFFFFFFF becomes -1.
        return static_cast<std::int64_t>(value.ullVal);
    case VT_R4:
        return double{value.fltVal};
    case VT_R8:
        return value.dblVal;
    case VT_BSTR: {
        const std::string text = narrow(value.bstrVal);
        // WMI delivers 64-bit integers as strings, so only the CIM type tells a number from real
        // text. If the conversion throws, the text itself is returned.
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
    // Arrays, objects and other types not listed read the same as an empty value.
    default:
        return std::monostate{};
    }
}
