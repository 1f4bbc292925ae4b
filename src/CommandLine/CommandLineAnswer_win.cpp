// SPDX-License-Identifier: GPL-3.0-or-later
#include "CommandLineAnswer.h"

#include <windows.h>

namespace {

bool isUsable(HANDLE handle) {
    return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

// A console takes UTF-16 whatever its code page; a file or pipe gets UTF-8.
bool writeTo(HANDLE handle, const QString& text) {
    DWORD mode = 0;
    DWORD written = 0;
    if (GetConsoleMode(handle, &mode)) {
        const auto length = static_cast<DWORD>(text.size());
        return WriteConsoleW(handle, reinterpret_cast<const wchar_t*>(text.utf16()), length,
                             &written, nullptr) &&
               written == length;
    }
    const QByteArray bytes = text.toUtf8();
    const auto length = static_cast<DWORD>(bytes.size());
    return WriteFile(handle, bytes.constData(), length, &written, nullptr) && written == length;
}

// The console of the process that started this one, such as an elevated command prompt. Its
// prompt is back already, since a console does not wait for a GUI program: the answer starts
// on a line of its own.
bool writeToParentConsole(const QString& text) {
    if (!AttachConsole(ATTACH_PARENT_PROCESS))
        return false; // none, or one of a lower integrity level than this elevated process
    const HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_WRITE,
                                       nullptr, OPEN_EXISTING, 0, nullptr);
    const bool written = isUsable(console) && writeTo(console, QStringLiteral("\r\n") + text);
    if (isUsable(console))
        CloseHandle(console);
    FreeConsole();
    return written;
}

bool show(DWORD standardHandle, const QString& text, UINT icon) {
    const HANDLE out = GetStdHandle(standardHandle);
    if (isUsable(out) && writeTo(out, text))
        return true;
    if (writeToParentConsole(text))
        return true;
    // Started from a shortcut, the Run box or a console of lower rights (the elevation leaves it
    // behind): a box is the only way the text is seen, as Qt's own parser does it.
    MessageBoxW(nullptr, reinterpret_cast<const wchar_t*>(text.utf16()), L"Orvane", MB_OK | icon);
    return true;
}

} // namespace

bool showCommandLineAnswer(const QString& text) {
    return show(STD_OUTPUT_HANDLE, text, MB_ICONINFORMATION);
}

bool showCommandLineError(const QString& text) {
    return show(STD_ERROR_HANDLE, text, MB_ICONERROR);
}
