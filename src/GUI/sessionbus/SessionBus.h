// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QTimer>
#include <chrono>

// The running program's connection to the session bus, taken from here by everything that
// talks on it. A QDBusConnection whose bus went away stays disconnected, and the default one
// cannot be made again: once the bus is lost (one line), a new connection is tried after 1 s,
// then after twice as long each time up to a minute, and connected is emitted once there is
// one. Nothing runs while the bus is there.
class SessionBus : public QObject {
    Q_OBJECT

public:
    // The one for the process, made at the first call and kept to its end: calls on their way
    // at the end may still use it.
    static SessionBus& instance();

    // Whether the environment names a session bus. Without one libdbus "autolaunches" a bus
    // daemon, which would outlive the program: nothing is sent then, and no connection tried.
    static bool known();

    // The connection now; disconnected while the bus is away.
    QDBusConnection connection() const { return _connection; }

    static constexpr std::chrono::seconds FIRST_RETRY{1};
    static constexpr std::chrono::seconds LONGEST_RETRY{60};

signals:
    // A new connection is there, on which names and objects are to be offered again.
    void connected();

private slots:
    void onDisconnected();

private:
    SessionBus();
    void watch();
    void tryAgain();

    QDBusConnection _connection;
    QTimer _retry;
    std::chrono::seconds _interval = FIRST_RETRY;
    int _attempt = 0; // names each new connection, which Qt keeps by name
};
