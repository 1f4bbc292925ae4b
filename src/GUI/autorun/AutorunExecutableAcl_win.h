// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Who, besides administrators and the system, may change a file or a folder, or the folders
// that hold it, read from their owners and access control lists.

#include <QString>
#include <QStringList>
#include <functional>
#include <windows.h>

// Rights that let their holder put other code where the executable is: change the file's
// content, delete or rename it, add files or folders to its folder, or grant itself any of
// these.
inline constexpr ACCESS_MASK MODIFYING_RIGHTS = FILE_WRITE_DATA | FILE_APPEND_DATA |
                                                FILE_DELETE_CHILD | DELETE | WRITE_DAC |
                                                WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;
// Rights on a folder further up that let their holder rename or remove that folder or the one
// below it, and so put another folder in its place, or grant itself either. Adding files or
// folders there replaces nothing on the way to the executable (every volume's root lets
// Authenticated Users create folders in it).
inline constexpr ACCESS_MASK REPLACING_RIGHTS =
    FILE_DELETE_CHILD | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_ALL;

// The SID ("S-1-...") of the first account other than BUILTIN\Administrators, SYSTEM and
// TrustedInstaller that the descriptor's DACL grants any of these rights. Everyone's SID when
// there is no DACL, which protects nothing. Entries that only pass on to children do not count.
// Empty when there is no such account.
QString foreignModifierSid(PSECURITY_DESCRIPTOR descriptor, ACCESS_MASK rights = MODIFYING_RIGHTS);
// The SID of the descriptor's owner (who may always rewrite the DACL) when it is none of those
// three; Everyone's SID when there is no owner; empty when the owner is one of them.
QString foreignOwnerSid(PSECURITY_DESCRIPTOR descriptor);

// The folders that hold a file, innermost first, up to and with the volume's root.
QStringList enclosingFolders(const QString& nativePath);

// Reads the owner and DACL of the file or folder at a native path into *descriptor (for
// LocalFree); returns ERROR_SUCCESS or the system's error code.
using SecurityReader = std::function<DWORD(const QString& path, PSECURITY_DESCRIPTOR* descriptor)>;

// Why users other than administrators and the system could replace the executable at exePath
// (an absolute native path), in one line: who owns or may change the file, its folder, or a
// folder above it so that another could take its place. Empty when nobody else can;
// permissions that cannot be read count as replaceable.
QString replaceableBecause(const QString& exePath, const SecurityReader& read);
// The same, read from the system.
QString executableReplaceableBecause(const QString& exePath);
