// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "GKeySource.h"
#include "HotKey.h"

#include <utility>

// The G key from the listener thread of HotKey (the system's hot key, or the X11 key grab).
class HotKeySource final : public GKeySource {
public:
    HotKeySource(Pressed pressed, HotKey::RegistrationReport report)
        : _hotKey(G_MODE_KEY, std::move(pressed), std::move(report)) {}

    void start() override { _hotKey.start(); }
    void stop() override {
        _hotKey.stop();
        _hotKey.wait();
    }

private:
    HotKey _hotKey;
};
