// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Who, besides administrators and the system, may change a file or a folder, read from its
// access control list.

#include <QString>
#include <windows.h>

// The SID ("S-1-...") of the first account other than BUILTIN\Administrators, SYSTEM and
// TrustedInstaller that the descriptor's DACL lets change the object: write or append to it
// (for a folder: add files or folders to it), delete it or what it holds, change its
// permissions or its owner. Everyone's SID when there is no DACL, which protects nothing.
// Entries that only pass on to children do not count. Empty when there is no such account.
QString foreignModifierSid(PSECURITY_DESCRIPTOR descriptor);

// Why users other than administrators and the system could replace the executable at exePath
// (an absolute native path): who may change the file or its folder, in one line. Empty when
// nobody else can; permissions that cannot be read count as replaceable.
QString executableReplaceableBecause(const QString& exePath);
