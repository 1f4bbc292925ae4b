// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

// The log's folder, held open, and one file in it open for appending (the log, or another small
// file of the program's state beside it). Nothing is opened, created
// or renamed through a link (symbolic link, junction): the folder is the user's, and a link
// planted there must not send the program's writes or renames elsewhere. A folder that belongs
// to another user is refused too, so that nobody else can plant anything in it. One
// implementation per platform.
class LogFileAccess {
public:
    // Makes the folder when missing and opens fileName in it (creating it). Throws
    // std::runtime_error naming the folder or file (as kind, "log file") and the problem.
    LogFileAccess(const std::filesystem::path& folder, std::string fileName,
                  std::string kind = "log file");
    ~LogFileAccess();
    LogFileAccess(const LogFileAccess&) = delete;
    LogFileAccess& operator=(const LogFileAccess&) = delete;

    // The open file's size when it was opened.
    std::uint64_t openedSize() const { return _openedSize; }
    // One write straight to the system, so that the bytes survive the process being killed.
    void append(std::string_view bytes);
    // The open file takes the name previousName (replacing a file of that name) and a new
    // empty file is opened under the old name. On Windows a reader that holds the file without
    // sharing its deletion stops the rename: the file is opened again as it is, and the next
    // rotation tries again.
    void rotate(const std::string& previousName);
    // False once the file's name in the folder no longer names the open file: the file was
    // deleted or renamed from outside (by hand, a clean-up, another copy's rotation).
    bool stillNamed() const;
    // Closes the open file and opens the file of that name, creating it, as after a rotation.
    void reopen();
    // Deletes the file's name from the folder (a link planted under it is deleted, never
    // followed); the open file is gone once it is closed. Throws std::runtime_error.
    void remove();

private:
    void openFile();

    std::filesystem::path _folder;
    std::string _fileName;
    std::string _kind;
    std::intptr_t _folderHandle;
    std::intptr_t _fileHandle;
    std::uint64_t _openedSize = 0;
};

// The per-user folder of the log. Windows: orvane.app in the profile's local application data
// folder. Elsewhere: orvane in $XDG_STATE_HOME (when absolute), else in ~/.local/state; a set-id
// process takes neither from its caller's environment, but the effective user's home from the
// password database. Throws std::runtime_error when there is none.
std::filesystem::path logFolder();

// From now on a write past the system's file-size limit (ulimit -f) fails with an error, which the
// log and the settings store handle, instead of ending the process in whatever mode the firmware
// is in. Only POSIX systems have such a limit.
void failWritesPastTheSizeLimit();

// A path as UTF-8 text, for messages.
std::string pathText(const std::filesystem::path& path);
