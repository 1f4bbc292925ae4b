// SPDX-License-Identifier: GPL-3.0-or-later
#include "XEmbedTray_x11.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>
#include <cstdlib>
#include <xcb/xcb.h>

namespace {

// Tells whether a tray owns the screen's tray selection and reports changes without polling. Setup
// resolves two atoms, giving up if either is missing, installs an event filter and looks up the
// current owner. From then on the filter picks out two X events, a new tray's announcement and the
// destruction of the owner's window, and answers each with a fresh lookup followed by the
// callback. The stored owner window links the two: the lookup sets it, and the filter compares
// destroyed windows with it.
xcb_atom_t atom(xcb_connection_t* connection, const QByteArray& name) {
    const auto cookie =
        xcb_intern_atom(connection, 0, static_cast<uint16_t>(name.size()), name.constData());
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t value = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return value;
}

} // namespace

std::unique_ptr<XEmbedTray> XEmbedTray::watch(std::function<void()> changed) {
    const auto* x11 =
        qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return nullptr;
    // The selection names the screen the toolkit docks on: the display's default one.
    char* host = nullptr;
    int display = 0, screen = 0;
    // Given no name, this parses DISPLAY: ":0.1" yields screen 1 and so the selection
    // _NET_SYSTEM_TRAY_S1. The host string is allocated only on success and is the caller's to
    // free.
    if (xcb_parse_display(nullptr, &host, &display, &screen))
        std::free(host);
    else
        screen = 0;
    const xcb_atom_t selection =
        atom(connection, QByteArrayLiteral("_NET_SYSTEM_TRAY_S") + QByteArray::number(screen));
    const xcb_atom_t manager = atom(connection, QByteArrayLiteral("MANAGER"));
    if (selection == XCB_ATOM_NONE || manager == XCB_ATOM_NONE)
        return nullptr;
    std::unique_ptr<XEmbedTray> tray(
        new XEmbedTray(connection, selection, manager, std::move(changed)));
    // A tray that was running before sent its announcement too early for the filter, so only this
    // query finds it. The callback is not called for it; the caller asks present().
    tray->_lookUp();
    return tray;
}

XEmbedTray::XEmbedTray(xcb_connection_t* connection, std::uint32_t selection, std::uint32_t manager,
                       std::function<void()> changed)
    : _connection(connection), _selection(selection), _manager(manager),
      _changed(std::move(changed)) {
    // The toolkit already listens to the root window's structure events, MANAGER among them.
    QCoreApplication::instance()->installNativeEventFilter(this);
}

XEmbedTray::~XEmbedTray() {
    // The application object may be destroyed first; instance() is then null.
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

void XEmbedTray::_lookUp() {
    xcb_get_selection_owner_reply_t* reply = xcb_get_selection_owner_reply(
        _connection, xcb_get_selection_owner(_connection, _selection), nullptr);
    _owner = reply ? reply->owner : xcb_window_t{XCB_WINDOW_NONE};
    std::free(reply);
    if (_owner == XCB_WINDOW_NONE)
        return;
    // Its destruction is the tray's end. Checked: a tray that is already gone again leaves no
    // error for the toolkit to report, and its successor announces itself.
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    // The check waits for the server's answer, so a window that vanished after the owner query is
    // noticed here, and one that vanishes later sends a destroy event.
    if (xcb_generic_error_t* error = xcb_request_check(
            _connection,
            xcb_change_window_attributes_checked(_connection, _owner, XCB_CW_EVENT_MASK, &mask))) {
        std::free(error);
        _owner = XCB_WINDOW_NONE;
    }
}

bool XEmbedTray::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    bool trayEvent = false;
    // The top bit marks events sent by another client, as MANAGER messages are; unmasked, they
    // would match no case.
    switch (event->response_type & 0x7f) {
    case XCB_CLIENT_MESSAGE: {
        const auto* client = reinterpret_cast<const xcb_client_message_event_t*>(event);
        // The second data word names the selection taken, so a manager of some other selection is
        // ignored.
        trayEvent = client->type == _manager && client->format == 32 &&
                    client->data.data32[1] == _selection;
        break;
    }
    case XCB_DESTROY_NOTIFY:
        trayEvent = _owner != XCB_WINDOW_NONE &&
                    reinterpret_cast<const xcb_destroy_notify_event_t*>(event)->window == _owner;
        break;
    default:
        break;
    }
    if (trayEvent) {
        // Looked up first, so that the callback already sees the new answer from present(). A tray
        // replaced by another also triggers the callback, though present() may stay true.
        _lookUp();
        _changed();
    }
    return false; // the toolkit's own tray code needs the same events
}
