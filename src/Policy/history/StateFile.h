// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

// A small file of the program's state, kept whole in a folder of the user's (the log's), read
// and replaced without ever going through a link or taking a file or folder of another user's:
// whatever the program finds there may have been put there by another program. One
// implementation per platform; every failure throws StateFileError, naming the file or folder.

struct StateFileError : std::runtime_error {
    // fileAtFault: the file itself (rather than its folder) is what is wrong or failed.
    StateFileError(const std::string& what, bool fileAtFault)
        : std::runtime_error(what), fileAtFault(fileAtFault) {}
    bool fileAtFault;
};

// The file's bytes, or nothing when it is absent. A link, anything but a regular file, a file of
// another user's or one larger than maxBytes is refused (StateFileError) unread.
std::optional<QByteArray> readStateFile(const std::filesystem::path& folder,
                                        const std::string& name, qint64 maxBytes);

// Replaces the file with bytes at once: they go to a new file beside it (name.new), which takes
// its name only when written whole and flushed to the disk, so that a failed write (a full disk)
// or a crash leaves the file as it was. The folder is made when missing (its own last part only:
// the folder above is the user's state folder).
void replaceStateFile(const std::filesystem::path& folder, const std::string& name,
                      const QByteArray& bytes);

// The file (or link, or whatever has its name) takes the name asideName, replacing a file of that
// name, so that a new one can be begun and the old one still looked at.
void setStateFileAside(const std::filesystem::path& folder, const std::string& name,
                       const std::string& asideName);
