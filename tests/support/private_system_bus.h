// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A bus daemon on a socket in the test's directory, standing in for the system bus, and the
// services started on it. Its configuration lets anyone own any name and activates nothing, so
// only what the test starts answers. Needs Qt6::DBus.

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <memory>
#include <vector>

class PrivateSystemBus {
public:
    explicit PrivateSystemBus(const QString& dir)
        : _address("unix:path=" + dir + "/system_bus_socket"),
          _connectionName("private-system-bus-" + dir) {
        const QString config = dir + "/system-bus.conf";
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return;
        file.write(("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration "
                    "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                    "<busconfig><listen>" +
                    _address +
                    "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                    "<allow user=\"*\"/><allow own=\"*\"/><allow send_destination=\"*\"/>"
                    "<allow receive_sender=\"*\"/></policy></busconfig>\n")
                       .toUtf8());
        file.close();
        _daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        _daemon.start("dbus-daemon", {"--nofork", "--print-address=1", "--config-file=" + config});
        // The daemon prints its address once it listens.
        if (_daemon.waitForReadyRead(15000))
            _bus = std::make_unique<QDBusConnection>(
                QDBusConnection::connectToBus(_address, _connectionName));
    }
    ~PrivateSystemBus() {
        // Services first, the newest first: a later one may use an earlier one.
        for (auto service = _services.rbegin(); service != _services.rend(); ++service)
            stop(**service);
        _bus.reset();
        QDBusConnection::disconnectFromBus(_connectionName);
        stop(_daemon);
    }
    PrivateSystemBus(const PrivateSystemBus&) = delete;
    PrivateSystemBus& operator=(const PrivateSystemBus&) = delete;

    bool connected() const { return _bus && _bus->isConnected(); }
    const QString& address() const { return _address; }
    QDBusConnection& bus() { return *_bus; }

    // Starts PROGRAM on this bus, with ENVIRONMENT added to the test's, and waits until it owns
    // NAME.
    bool startService(const QString& name, const QString& program, const QStringList& arguments,
                      const QProcessEnvironment& environment = {}) {
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("DBUS_SYSTEM_BUS_ADDRESS", _address);
        env.insert(environment);
        auto& service = *_services.emplace_back(std::make_unique<QProcess>());
        service.setProcessEnvironment(env);
        service.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        service.start(program, arguments);
        return service.waitForStarted() &&
               QTest::qWaitFor([&] { return _bus->interface()->isServiceRegistered(name); }, 30000);
    }
    // Ends the newest service started, and waits until NAME has left the bus.
    bool stopNewestService(const QString& name) {
        if (_services.empty())
            return false;
        stop(*_services.back());
        _services.pop_back();
        return QTest::qWaitFor([&] { return !_bus->interface()->isServiceRegistered(name); },
                               30000);
    }
    // python3-dbusmock's stand-in for a system service, from its template.
    bool startMock(const QString& templateName, const QString& name) {
        return startService(name, "/usr/bin/python3",
                            {"-m", "dbusmock", "--system", "--template", templateName});
    }

private:
    static void stop(QProcess& process) {
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate();
        if (!process.waitForFinished(10000)) {
            process.kill();
            process.waitForFinished();
        }
    }

    QString _address;
    QString _connectionName;
    QProcess _daemon;
    std::vector<std::unique_ptr<QProcess>> _services;
    std::unique_ptr<QDBusConnection> _bus;
};
