// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractNativeEventFilter>
#include <cstdint>
#include <functional>
#include <memory>

struct xcb_connection_t;

// Whether an XEmbed tray owns the screen's _NET_SYSTEM_TRAY_S<n> selection, watched on the
// application's own X connection: a new tray announces itself with a MANAGER message to the
// root window, and a tray that goes away destroys the window that owns the selection.
class XEmbedTray : public QAbstractNativeEventFilter {
public:
    // None when the application does not run on an X display.
    static std::unique_ptr<XEmbedTray> watch(std::function<void()> changed);
    ~XEmbedTray() override;

    bool present() const { return _owner != 0; }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    XEmbedTray(xcb_connection_t* connection, std::uint32_t selection, std::uint32_t manager,
               std::function<void()> changed);
    void _lookUp();

    xcb_connection_t* _connection;
    std::uint32_t _selection, _manager; // atoms
    std::uint32_t _owner = 0;           // the tray's window, 0 while there is none
    std::function<void()> _changed;
};
