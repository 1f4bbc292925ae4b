// SPDX-License-Identifier: GPL-3.0-or-later
// The command line's side of the session-bus service (app.orvane.Orvane1.xml).
#include "ControlBus_dbus.h"
#include "ControlClient.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QVariantMap>

namespace {

// The bus answered and no program owns the name.
ControlAnswer notRunning() {
    return {.running = false, .error = QStringLiteral("Orvane is not running")};
}

// Without a session bus nothing tells whether Orvane runs: the commands reach it only through
// the bus of the desktop session it runs in.
ControlAnswer noSessionBus(const QDBusError& error) {
    return {.running = false,
            .error = QStringLiteral("no session bus to reach Orvane through (%1): run the command "
                                    "in the desktop session that runs Orvane, as its user")
                         .arg(error.message())};
}

} // namespace

ControlAnswer askRunningProgram(const ControlRequest& request) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return noSessionBus(bus.lastError());

    QDBusMessage call;
    switch (request.kind) {
    case ControlRequest::Kind::Status:
        call = QDBusMessage::createMethodCall(CONTROL_SERVICE, CONTROL_PATH,
                                              QStringLiteral("org.freedesktop.DBus.Properties"),
                                              QStringLiteral("GetAll"));
        call << CONTROL_INTERFACE;
        break;
    case ControlRequest::Kind::SetMode:
        call = QDBusMessage::createMethodCall(CONTROL_SERVICE, CONTROL_PATH, CONTROL_INTERFACE,
                                              QStringLiteral("SetMode"));
        call << request.modeWord;
        break;
    case ControlRequest::Kind::ToggleGMode:
        call = QDBusMessage::createMethodCall(CONTROL_SERVICE, CONTROL_PATH, CONTROL_INTERFACE,
                                              QStringLiteral("ToggleGMode"));
        break;
    }
    // Nothing on the bus may start a program for this name: only a running one answers.
    call.setAutoStartService(false);
    const QDBusMessage reply = bus.call(call);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        const QDBusError error(reply);
        // What the bus answers for a name nobody owns.
        if (error.type() == QDBusError::ServiceUnknown ||
            error.name() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner"))
            return notRunning();
        return {.error = error.message()};
    }
    if (request.kind != ControlRequest::Kind::Status)
        return {};
    const auto arguments = reply.arguments();
    std::optional<ControlState> state;
    if (arguments.size() == 1)
        state = controlStateFrom(qdbus_cast<QVariantMap>(arguments.first()));
    if (!state)
        return {.error = QStringLiteral("The running program gave an answer that is not its "
                                        "status")};
    return {.error = {}, .state = state};
}
