// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "FirmwareInstance.h"

#include <string>
#include <utility>

// windows.h must come first.
// clang-format off
#include <windows.h>
#include <oleauto.h>
#include <wbemidl.h>
// clang-format on

// Owns one reference to a COM object.
template <typename T> class ComPtr {
public:
    ComPtr() = default;
    ComPtr(const ComPtr& other) : _p(other._p) {
        if (_p) {
            _p->AddRef();
        }
    }
    ComPtr& operator=(ComPtr other) {
        std::swap(_p, other._p);
        return *this;
    }
    ~ComPtr() { reset(); }

    T* get() const { return _p; }
    T* operator->() const { return _p; }
    explicit operator bool() const { return _p != nullptr; }
    T** put() {
        reset();
        return &_p;
    }
    void** putVoid() { return reinterpret_cast<void**>(put()); }
    void reset() {
        if (_p) {
            _p->Release();
            _p = nullptr;
        }
    }

private:
    T* _p = nullptr;
};

class Bstr {
public:
    explicit Bstr(const std::wstring& text) : _s(SysAllocString(text.c_str())) {}
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    ~Bstr() { SysFreeString(_s); }
    operator BSTR() const { return _s; }

private:
    BSTR _s;
};

class Variant {
public:
    Variant() { VariantInit(&_v); }
    Variant(const Variant&) = delete;
    Variant& operator=(const Variant&) = delete;
    ~Variant() { VariantClear(&_v); }
    VARIANT* get() { return &_v; }
    const VARIANT& value() const { return _v; }
    VARIANT* put() {
        VariantClear(&_v);
        return &_v;
    }

private:
    VARIANT _v;
};

std::wstring widen(const std::string& text);
std::string narrow(const wchar_t* text);

// COM for this thread and the process's security, once; throws PlatformError.
void initializeCom();

// A readable one-line text for a failed HRESULT that carries its code once, e.g.
// "Not found (0x80041002)": WMI's own text, else the texts of WMI's common codes, else the
// system's; "Unknown error (0x...)" when none knows the code.
std::string hresultText(HRESULT result);

// Throws PlatformError "ACTION: TEXT" for a failed HRESULT; TEXT is the description the failing
// call left for this thread, else hresultText().
void check(HRESULT result, const std::string& action);

// A WMI value as an out-parameter, as the value of its declared type: unsigned types arrive in
// signed VARIANTs, 64-bit integers as decimal text.
OutParameter fromVariant(const VARIANT& value, CIMTYPE type);
