// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// Shows TEXT (the help, the version) to whoever started the program: on its standard output.
// On Windows the program has no console of its own (a GUI program): it writes to the standard
// output when that was handed to it (redirected to a file or a pipe), else to the console of
// the process that started it, else it shows TEXT in a message box. False when the text could
// not be written, said on the standard error.
bool showCommandLineAnswer(const QString& text);
// The same for an error: on the standard error, else the parent's console, else a box.
bool showCommandLineError(const QString& text);
