// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <functional>
#include <memory>

// What the user is told when the G key cannot be had, or only in part.
struct GKeyShortfall {
    QString summary;
    QString why;
};

// Where the G key comes from: the system's hot key on Windows; on Linux the desktop's global
// shortcut portal in a Wayland session that offers it, else the X11 key grab. Only one of them
// delivers the key at a time, so a press is never delivered twice.
class GKeySource {
public:
    using Pressed = std::function<void()>; // once per press, on any thread
    // At most once per source, on any thread.
    using Shortfall = std::function<void(const GKeyShortfall&)>;

    // The platform's source; start() must run on the GUI thread with its event loop to follow.
    static std::unique_ptr<GKeySource> create(Pressed pressed, Shortfall shortfall);
    virtual ~GKeySource() = default;

    // Returns at once: the key is taken on a thread of its own or from the event loop.
    virtual void start() = 0;
    // Returns once no press can be delivered any more.
    virtual void stop() = 0;
};
