// SPDX-License-Identifier: GPL-3.0-or-later
#include "CommandLineAnswer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Encodes a text as UTF-8 and writes it to standard output or standard error, true only when every
// byte went out. The flush matters: a full disk may show only then.
bool writeTo(std::FILE* stream, const char* name, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    errno = 0;
    const bool written = std::fwrite(bytes.constData(), 1, bytes.size(), stream) ==
                             static_cast<size_t>(bytes.size()) &&
                         std::fflush(stream) == 0;
    // A failed stderr cannot carry its own message, so false is the only sign.
    if (!written && stream != stderr)
        std::fprintf(stderr, "orvane: could not write to the %s: %s\n", name, std::strerror(errno));
    return written;
}

} // namespace

bool showCommandLineAnswer(const QString& text) {
    return writeTo(stdout, "standard output", text);
}

bool showCommandLineError(const QString& text) {
    return writeTo(stderr, "standard error", text);
}
