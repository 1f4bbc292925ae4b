// SPDX-License-Identifier: GPL-3.0-or-later
#include "AppLock.h"
#include "Resources.h"
#include "WindowsFiles_win.h"

#include <QDir>
#include <QFileInfo>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

// After windows.h, which it needs.
#include <shellapi.h>

namespace {

std::string errorText(const char* what, const QString& path, DWORD error) {
    return std::string(what) + " " + path.toStdString() + " (error " + std::to_string(error) + ")";
}

// Called right after the failed call: the error code is read before anything else can change it.
std::runtime_error lockError(const char* what, const QString& path) {
    return std::runtime_error(errorText(what, path, GetLastError()));
}

struct HandleCloser {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

std::filesystem::path nativePath(const QString& path) {
    return std::filesystem::path(reinterpret_cast<const wchar_t*>(path.utf16()));
}

Handle openLockPath(const QString& path, DWORD access, DWORD share, DWORD creation,
                    DWORD flags = 0) {
    const HANDLE handle = openNoFollow(nativePath(path), access, share, creation, flags);
    return Handle(handle == INVALID_HANDLE_VALUE ? nullptr : handle);
}

void refuseLink(const Handle& handle, const char* what, const QString& path) {
    const std::optional<FileKind> kind = fileKind(handle.get(), nativePath(path));
    if (!kind)
        throw lockError("Cannot read the attributes of", path);
    if (*kind == FileKind::Link)
        throw std::runtime_error(std::string(what) + " " + path.toStdString() +
                                 " is a link (junction or symbolic link), which is never followed");
}

// Held open without delete sharing while the lock file is replaced: nobody can rename, delete or
// swap the folder in that time.
Handle holdFolder(const QString& folder) {
    Handle handle =
        openLockPath(folder, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                     FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    if (!handle)
        throw lockError("Cannot open the lock file's folder", folder);
    refuseLink(handle, "The lock file's folder", folder);
    return handle;
}

// A file that an ended instance left behind is deleted through a handle on it; a running
// instance holds its file open without delete sharing, so the handle is refused.
void deleteLeftover(const QString& path) {
    const Handle handle = openLockPath(path, DELETE | FILE_READ_ATTRIBUTES,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
    if (!handle) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND)
            return;
        if (error == ERROR_SHARING_VIOLATION)
            throw LockHeldElsewhere(errorText("Another process holds the lock file", path, error));
        throw std::runtime_error(errorText("Cannot open the lock file", path, error));
    }
    refuseLink(handle, "The lock file", path);
    FILE_DISPOSITION_INFO disposition{TRUE};
    if (!SetFileInformationByHandle(handle.get(), FileDispositionInfo, &disposition,
                                    sizeof disposition))
        throw lockError("Cannot delete the lock file", path);
}

} // namespace

PathStyle nativePathStyle() {
    return PathStyle::Windows;
}

QString lockDirectory() {
    // The profile's own folder, not TEMP or TMP: the elevated program takes no path from the
    // user's environment.
    const QString local = QString::fromStdWString(localAppDataFolder().wstring());
    const QString temp = QDir::toNativeSeparators(local + QStringLiteral("/Temp"));
    if (!CreateDirectoryW(reinterpret_cast<const wchar_t*>(temp.utf16()), nullptr) &&
        GetLastError() != ERROR_ALREADY_EXISTS)
        throw lockError("Cannot create the folder", temp);
    return temp;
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
    const Handle folder = holdFolder(QDir::toNativeSeparators(QFileInfo(path).absolutePath()));
    deleteLeftover(path);
    Handle handle = openLockPath(path, GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, CREATE_NEW);
    if (!handle) {
        const DWORD error = GetLastError();
        // Another instance made it between the deletion and here.
        if (error == ERROR_FILE_EXISTS)
            throw LockHeldElsewhere(errorText("Another process made the lock file", path, error));
        throw std::runtime_error(errorText("Cannot create the lock file", path, error));
    }
    _handle = reinterpret_cast<std::intptr_t>(handle.release());
}

AppLock::~AppLock() {
    CloseHandle(reinterpret_cast<HANDLE>(_handle));
}
