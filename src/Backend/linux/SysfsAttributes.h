// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

// Kernel attribute files, through the plain system calls (so a test's emulated sysfs, which
// stands in for those calls, sees every access).

// The file's text without surrounding white space; nullopt when it cannot be read.
std::optional<std::string> readAttribute(const std::string& path);
// The file's text as a decimal integer; nullopt when unreadable or not a number.
std::optional<long long> readIntegerAttribute(const std::string& path);

// An attribute read again and again: opened once and read from its start each time, as the
// kernel answers every read at offset 0 anew. A failed read closes it, so the next one opens the
// file again (a device that went and came back has new files).
class KeptAttribute {
public:
    explicit KeptAttribute(std::string path) : _path(std::move(path)) {}
    ~KeptAttribute();
    KeptAttribute(const KeptAttribute&) = delete;
    KeptAttribute& operator=(const KeptAttribute&) = delete;

    // As readIntegerAttribute.
    std::optional<long long> readInteger();

private:
    std::string _path;
    int _fd = -1;
};
// Writes TEXT to an existing file; returns 0, or the errno of the failure.
int writeAttribute(const std::string& path, const std::string& text);
// An existing file opened for writing later (close-on-exec, not truncated now); -1 when it
// cannot be opened.
int openAttributeForWriting(const std::string& path);
// Whether anything is at PATH (a device's directory, after a link).
bool pathExists(const std::string& path);
// Where the link at PATH points, as written in it; nullopt when PATH is no link.
std::optional<std::string> linkTarget(const std::string& path);
// The names in a directory, sorted; empty when it cannot be read.
std::vector<std::string> directoryEntries(const std::string& path);
// N of a device directory named PREFIX followed by N ("hwmon3", "platform-profile-0");
// nullopt for any other name.
std::optional<int> deviceNumber(const std::string& name, const std::string& prefix);
// TEXT split at white space.
std::vector<std::string> words(const std::string& text);
