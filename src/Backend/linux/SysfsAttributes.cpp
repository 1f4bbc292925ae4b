// SPDX-License-Identifier: GPL-3.0-or-later
#include "SysfsAttributes.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <dirent.h>
#include <fcntl.h>
#include <sstream>
#include <unistd.h>

namespace {

// Attributes are at most a page long.
constexpr std::size_t ATTRIBUTE_MAX = 4096;

// Text of nothing but white space gives an empty string. " 45000\n" has first = 1 and last = 5, so
// five characters from index 1 remain: "45000".
std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// The text of an open attribute, from offset 0; nullopt when the read fails. One read: the
// kernel gives an attribute whole (at most a page) and answers each read at offset 0 anew.
std::optional<std::string> readFrom(int fd) {
    std::string text(ATTRIBUTE_MAX, '\0');
    ssize_t got = 0;
    do {
        // pread leaves the descriptor's own offset alone, so KeptAttribute can read the same
        // descriptor again without seeking back. A signal that interrupts the call is no failure,
        // hence the loop.
        got = ::pread(fd, text.data(), text.size(), 0);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        return std::nullopt;
    }
    // The unused rest of the buffer is NUL bytes, which trimmed does not strip; left in place,
    // they would make integerOf reject every number.
    text.resize(static_cast<std::size_t>(got));
    return trimmed(text);
}

// The whole text must be one number: "12 rpm" stops short of the end and gives nullopt, as do
// empty text and a value too large for long long.
std::optional<long long> integerOf(const std::optional<std::string>& text) {
    if (!text || text->empty()) {
        return std::nullopt;
    }
    long long value = 0;
    const char* end = text->data() + text->size();
    const auto [stop, error] = std::from_chars(text->data(), end, value);
    if (error != std::errc() || stop != end) {
        return std::nullopt;
    }
    return value;
}

} // namespace

std::optional<std::string> readAttribute(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    auto text = readFrom(fd);
    ::close(fd);
    return text;
}

std::optional<long long> readIntegerAttribute(const std::string& path) {
    return integerOf(readAttribute(path));
}

KeptAttribute::~KeptAttribute() {
    if (_fd >= 0) {
        ::close(_fd);
    }
}

std::optional<long long> KeptAttribute::readInteger() {
    if (_fd < 0) {
        _fd = ::open(_path.c_str(), O_RDONLY | O_CLOEXEC);
    }
    if (_fd < 0) {
        return std::nullopt;
    }
    const auto value = integerOf(readFrom(_fd));
    // Text that is empty or not a number closes the descriptor too, not only a failed read. The
    // reopening is left to the next call, so one call opens the file at most once.
    if (!value) {
        ::close(_fd);
        _fd = -1;
    }
    return value;
}

int writeAttribute(const std::string& path, const std::string& text) {
    // No O_CREAT: an attribute the kernel does not publish is not made up. O_TRUNC as a shell's
    // redirection has it: the kernel ignores it, a file that stands in for an attribute needs it.
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    int result = 0;
    ssize_t written = 0;
    do {
        written = ::write(fd, text.data(), text.size());
    } while (written < 0 && errno == EINTR);
    if (written < 0) {
        result = errno;
    } else if (static_cast<std::size_t>(written) != text.size()) {
        // A short write sets no errno, so EIO stands for it. The rest is not sent on, as the
        // kernel would take a second write for a new value.
        result = EIO;
    }
    // Closing can report an error of its own, which counts only when the write had none: the first
    // failure is the one returned.
    if (::close(fd) != 0 && result == 0) {
        result = errno;
    }
    return result;
}

// The caller owns the descriptor, and on -1 errno still holds the reason, which
// prepareBalancedWrites prints.
int openAttributeForWriting(const std::string& path) {
    return ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
}

bool pathExists(const std::string& path) {
    return ::access(path.c_str(), F_OK) == 0;
}

std::optional<std::string> linkTarget(const std::string& path) {
    std::string target(ATTRIBUTE_MAX, '\0');
    const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
    // readlink cuts a long target without an error, so one that fills the buffer may be incomplete
    // and is refused: 4095 bytes is the longest accepted.
    if (length < 0 || static_cast<std::size_t>(length) == target.size()) {
        return std::nullopt;
    }
    target.resize(static_cast<std::size_t>(length));
    return target;
}

std::vector<std::string> directoryEntries(const std::string& path) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(path.c_str());
    if (!dir) {
        return names;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    ::closedir(dir);
    // The order is by character, not by number: "hwmon10" comes before "hwmon2".
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream stream(text);
    std::string word;
    while (stream >> word) {
        result.push_back(word);
    }
    return result;
}

// For "hwmon3" and "hwmon" the parse starts at index 5 and gives 3; "hwmon" alone and "hwmon3x"
// give nullopt.
std::optional<int> deviceNumber(const std::string& name, const std::string& prefix) {
    if (!name.starts_with(prefix) || name.size() == prefix.size()) {
        return std::nullopt;
    }
    int number = 0;
    const char* end = name.data() + name.size();
    const auto [stop, error] = std::from_chars(name.data() + prefix.size(), end, number);
    if (error != std::errc() || stop != end) {
        return std::nullopt;
    }
    return number;
}
