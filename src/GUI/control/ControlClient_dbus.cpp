// SPDX-License-Identifier: GPL-3.0-or-later
// The command line's side of the session-bus service (app.orvane.Orvane1.xml).
#include "ControlBus_dbus.h"
#include "ControlClient.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QFile>
#include <QVariantMap>
#include <unistd.h>

namespace {

// Asks the bus daemon, which vouches for its answers, about one of its connections.
QDBusMessage askBus(QDBusConnection& bus, const QString& method, const QString& name) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), method);
    call << name;
    return bus.call(call);
}

// The executable a process runs, as the kernel names it; a file replaced since it started (an
// update of the package) by its path still.
QString executableOf(const QString& pid) {
    QString path = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid));
    const QLatin1String deleted(" (deleted)");
    if (path.endsWith(deleted))
        path.chop(deleted.size());
    return path;
}

// The unique name of the connection that owns the service, once it is known to be this program
// of this user: its process runs this very executable as this user. Any program of the user can
// take the name first, and a program that does is given no request and believed in nothing.
// (Another program of the same user could still take over the real program's process: the
// check keeps out a program that merely took the name, which is what the bus lets it do.)
// Empty with the reason in error, or with no error when nobody owns the name.
QString trustedOwner(QDBusConnection& bus, QString& error) {
    const QDBusMessage owner = askBus(bus, QStringLiteral("GetNameOwner"), CONTROL_SERVICE);
    if (owner.type() == QDBusMessage::ErrorMessage)
        return {};
    const QString unique = owner.arguments().value(0).toString();
    const QDBusMessage user = askBus(bus, QStringLiteral("GetConnectionUnixUser"), unique);
    const QDBusMessage process = askBus(bus, QStringLiteral("GetConnectionUnixProcessID"), unique);
    const QString pid = QString::number(process.arguments().value(0).toUInt());
    const QString ours = executableOf(QStringLiteral("self"));
    const QString theirs =
        process.type() == QDBusMessage::ReplyMessage ? executableOf(pid) : QString();
    if (user.type() != QDBusMessage::ReplyMessage || user.arguments().value(0).toUInt() != getuid())
        error = QStringLiteral("%1 is owned by a program of another user, not by Orvane")
                    .arg(CONTROL_SERVICE);
    else if (theirs.isEmpty() || theirs != ours)
        error =
            QStringLiteral("%1 is owned by another program (process %2, %3), not by Orvane "
                           "(%4): not asking it")
                .arg(CONTROL_SERVICE, pid,
                     theirs.isEmpty() ? QStringLiteral("its executable unknown") : theirs, ours);
    return error.isEmpty() ? unique : QString();
}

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

    QString error;
    const QString owner = trustedOwner(bus, error);
    if (!error.isEmpty())
        return {.error = error};
    if (owner.isEmpty())
        return notRunning();

    // To the connection that was checked, so that the name cannot change hands in between.
    QDBusMessage call;
    switch (request.kind) {
    case ControlRequest::Kind::Status:
        call = QDBusMessage::createMethodCall(owner, CONTROL_PATH,
                                              QStringLiteral("org.freedesktop.DBus.Properties"),
                                              QStringLiteral("GetAll"));
        call << CONTROL_INTERFACE;
        break;
    case ControlRequest::Kind::SetMode:
        call = QDBusMessage::createMethodCall(owner, CONTROL_PATH, CONTROL_INTERFACE,
                                              QStringLiteral("SetMode"));
        call << request.modeWord;
        break;
    case ControlRequest::Kind::ToggleGMode:
        call = QDBusMessage::createMethodCall(owner, CONTROL_PATH, CONTROL_INTERFACE,
                                              QStringLiteral("ToggleGMode"));
        break;
    }
    // Nothing on the bus may start a program for this name: only a running one answers.
    call.setAutoStartService(false);
    const QDBusMessage reply = bus.call(call);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        const QDBusError error(reply);
        // What the bus answers once the checked connection has gone.
        if (error.type() == QDBusError::ServiceUnknown ||
            error.name() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner"))
            return notRunning();
        return {.error = error.message()};
    }
    const auto arguments = reply.arguments();
    if (request.kind != ControlRequest::Kind::Status) {
        const QString afterReset = arguments.value(0).toString();
        if (!afterReset.isEmpty() && !modeWords().contains(afterReset))
            return {.error = QStringLiteral("The running program gave an answer that is not one")};
        return {.afterReset = afterReset};
    }
    std::optional<ControlState> state;
    if (arguments.size() == 1)
        state = controlStateFrom(qdbus_cast<QVariantMap>(arguments.first()));
    if (!state)
        return {.error = QStringLiteral("The running program gave an answer that is not its "
                                        "status")};
    return {.error = {}, .state = state};
}
