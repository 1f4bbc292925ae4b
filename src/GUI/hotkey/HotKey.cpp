// SPDX-License-Identifier: GPL-3.0-or-later
#include "HotKey.h"

#include "Diagnostics.h"

#include <string>

HotKey::HotKey(int key, std::function<void()> keyPressedSignal,
               RegistrationReport registrationReport)
    : key(key), keyPressedSignal(std::move(keyPressedSignal)),
      registrationReport(std::move(registrationReport)), _native(createNative()) {}

HotKey::~HotKey() {
    stop();
    wait();
}

void HotKey::stop() {
    // The flag comes first: a listener that has not published its id yet checks the flag
    // after publishing, so either it sees the flag or wakeListener() finds its id.
    _stopRequested.store(true);
    wakeListener();
}

std::optional<std::uint64_t> HotKey::nativeThreadId() const {
    const std::uint64_t id = _nativeThreadId.load();
    if (id == 0)
        return std::nullopt;
    return id;
}

void HotKey::reportRegistered() const {
    if (registrationReport)
        registrationReport(std::nullopt);
}

void HotKey::reportRegistrationFailure(const std::string& why) const {
    printDiagnostic("Could not register hot key " + std::to_string(key));
    if (registrationReport)
        registrationReport(why);
}
