// SPDX-License-Identifier: GPL-3.0-or-later
#include "CommandLineAnswer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

bool showCommandLineAnswer(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    errno = 0;
    const bool written = std::fwrite(bytes.constData(), 1, bytes.size(), stdout) ==
                             static_cast<size_t>(bytes.size()) &&
                         std::fflush(stdout) == 0;
    if (!written)
        std::fprintf(stderr, "orvane: could not write to the standard output: %s\n",
                     std::strerror(errno));
    return written;
}
