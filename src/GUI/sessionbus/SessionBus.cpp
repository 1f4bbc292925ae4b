// SPDX-License-Identifier: GPL-3.0-or-later
// libdbus tells a lost bus with the local signal org.freedesktop.DBus.Local.Disconnected on
// /org/freedesktop/DBus/Local, which Qt hands to the connection's own matches.
#include "SessionBus.h"

#include "Diagnostics.h"

#include <QFileInfo>
#include <algorithm>

SessionBus& SessionBus::instance() {
    // Never deleted: the end of the process may still send on it after the application is gone.
    static SessionBus* const bus = new SessionBus;
    return *bus;
}

bool SessionBus::known() {
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QString runtimeDir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtimeDir.isEmpty() && QFileInfo::exists(runtimeDir + QStringLiteral("/bus"));
}

SessionBus::SessionBus() : _connection(QDBusConnection::sessionBus()) {
    _retry.setSingleShot(true);
    connect(&_retry, &QTimer::timeout, this, &SessionBus::tryAgain);
    watch();
}

void SessionBus::watch() {
    if (_connection.isConnected())
        _connection.connect(QString(), QStringLiteral("/org/freedesktop/DBus/Local"),
                            QStringLiteral("org.freedesktop.DBus.Local"),
                            QStringLiteral("Disconnected"), this, SLOT(onDisconnected()));
}

void SessionBus::onDisconnected() {
    if (_retry.isActive())
        return;
    printDiagnostic("Session bus connection lost: connecting again until it is back");
    _interval = FIRST_RETRY;
    _retry.start(_interval);
}

void SessionBus::tryAgain() {
    const QString name = QStringLiteral("orvane-session-%1").arg(++_attempt);
    QDBusConnection next = known()
                               ? QDBusConnection::connectToBus(QDBusConnection::SessionBus, name)
                               : QDBusConnection(name);
    if (!next.isConnected()) {
        QDBusConnection::disconnectFromBus(name);
        _interval = std::min(_interval * 2, LONGEST_RETRY);
        _retry.start(_interval);
        return;
    }
    const QString previous = _connection.name();
    _connection = next;
    // The default connection is Qt's own; only those made here are closed here.
    if (previous.startsWith(QStringLiteral("orvane-session-")))
        QDBusConnection::disconnectFromBus(previous);
    watch();
    printDiagnostic("Session bus connection back");
    emit connected();
}
