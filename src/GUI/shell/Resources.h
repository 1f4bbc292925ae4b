// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QIcon>
#include <QString>

// The program's icon, relative to the resource directory.
inline const QString GUI_ICON = QStringLiteral("icons/gaugeIcon.png");

// The program's icon, from its PNG file, which is read for each window that shows it. A missing
// or unreadable file gives a null icon, which leaves the toolkit's default. Needs the
// application object.
QIcon programIcon();

// relativePath joined to the resource directory with the platform's separator; no check that
// the file exists. The resource directory is found from the executable's own location, never
// from the current directory: the program runs elevated, and a file planted where it was
// started from must not become its icon or its task definition.
QString resourcePath(const QString& relativePath = QStringLiteral("."));

// The resource directory for an executable in executableDir: the installed data directory
// (dataDirFromBin, relative to executableDir) when it exists, else executableDir itself, as in
// the build tree and in a packaged Windows program.
QString resourceDirectoryFor(const QString& executableDir, const QString& dataDirFromBin);

// Absolute path of the running executable, from the operating system; it does not need the
// application object, so it also serves before one exists. Empty if the system cannot tell.
QString executableFilePath();
