// SPDX-License-Identifier: GPL-3.0-or-later
#include "WindowsFiles_win.h"

#include <stdexcept>
#include <string>
#include <vector>

// After windows.h, which they need.
#include <knownfolders.h>
#include <shlobj.h>

// Finds the user's local data folder, and opens paths so that a link is never followed. A handle
// from openNoFollow goes to fileKind together with its path, which tells a link from a real file
// or folder.
std::filesystem::path localAppDataFolder() {
    PWSTR localAppData = nullptr;
    const HRESULT result =
        SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &localAppData);
    const std::filesystem::path local = SUCCEEDED(result) ? localAppData : L"";
    // The buffer is the caller's to free even after a failure, so this comes before the throw;
    // null is accepted.
    CoTaskMemFree(localAppData);
    if (local.empty())
        throw std::runtime_error("Cannot find the user's local application data folder (error " +
                                 std::to_string(static_cast<unsigned long>(result)) + ")");
    return local;
}

HANDLE openNoFollow(const std::filesystem::path& path, DWORD access, DWORD share, DWORD creation,
                    DWORD flags) {
    // To open a folder, the caller must add FILE_FLAG_BACKUP_SEMANTICS to flags.
    return CreateFileW(path.c_str(), access, share, nullptr, creation,
                       flags | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

std::optional<FileKind> fileKind(HANDLE handle, const std::filesystem::path& path) {
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(handle, &information))
        return std::nullopt;
    const DWORD byPath = GetFileAttributesW(path.c_str());
    // Tested before the folder bit, because a junction carries both attributes.
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
        (byPath != INVALID_FILE_ATTRIBUTES && (byPath & FILE_ATTRIBUTE_REPARSE_POINT)))
        return FileKind::Link;
    return (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? FileKind::Folder
                                                                     : FileKind::File;
}

bool renameThroughHandle(HANDLE handle, const std::filesystem::path& target) {
    const std::wstring name = target.wstring();
    const std::size_t nameBytes = name.size() * sizeof(wchar_t);
    std::vector<char> buffer(sizeof(FILE_RENAME_INFO) + nameBytes);
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    rename->ReplaceIfExists = TRUE;
    rename->RootDirectory = nullptr;
    rename->FileNameLength = static_cast<DWORD>(nameBytes);
    name.copy(rename->FileName, name.size());
    return SetFileInformationByHandle(handle, FileRenameInfo, rename,
                                      static_cast<DWORD>(buffer.size()));
}

bool deleteThroughHandle(HANDLE handle) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition,
                                      sizeof disposition);
}
