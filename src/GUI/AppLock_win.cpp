#include "AppLock.h"
#include "Resources.h"

#include <QDir>
#include <stdexcept>
#include <string>
#include <windows.h>

// After windows.h, which it needs.
#include <shellapi.h>

namespace {

// Called right after the failed call: the error code is read before anything else can change it.
std::runtime_error lockError(const char* what, const QString& path) {
    const DWORD error = GetLastError();
    return std::runtime_error(std::string(what) + " " + path.toStdString() + " (error " +
                              std::to_string(error) + ")");
}

} // namespace

PathStyle nativePathStyle() {
    return PathStyle::Windows;
}

QString lockDirectory() {
    return QDir::tempPath();
}

QString startedExecutablePath(const char* argv0) {
    // argv holds the command line in the local code page; the system keeps it whole.
    QString started = QString::fromLocal8Bit(argv0 ? argv0 : "");
    int count = 0;
    if (LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count)) {
        if (count > 0)
            started = QString::fromWCharArray(arguments[0]);
        LocalFree(arguments);
    }
    if (started.contains(u'/') || started.contains(u'\\'))
        return started;
    const QString running = executableFilePath();
    return running.isEmpty() ? started : running;
}

AppLock::AppLock(const QString& path) {
    const auto file = reinterpret_cast<const wchar_t*>(path.utf16());
    // A running instance holds its file open without delete sharing, so this fails for it.
    if (GetFileAttributesW(file) != INVALID_FILE_ATTRIBUTES && !DeleteFileW(file))
        throw lockError("Cannot delete the lock file", path);
    const HANDLE handle =
        CreateFileW(file, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        throw lockError("Cannot create the lock file", path);
    _handle = reinterpret_cast<std::intptr_t>(handle);
}

AppLock::~AppLock() {
    CloseHandle(reinterpret_cast<HANDLE>(_handle));
}
