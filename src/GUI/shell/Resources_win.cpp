// SPDX-License-Identifier: GPL-3.0-or-later
#include "Resources.h"

#include <vector>
#include <windows.h>

// Asks Windows for the path, doubling the buffer until it fits: a length equal to the buffer's
// size means truncation, so 260 characters grow to 520.
QString executableFilePath() {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0)
            return {};
        if (length < buffer.size())
            return QString::fromWCharArray(buffer.data(), static_cast<int>(length));
        buffer.resize(buffer.size() * 2); // truncated: long path
    }
}
