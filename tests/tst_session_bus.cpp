// SPDX-License-Identifier: GPL-3.0-or-later
// The real program on a session bus of the test's own that is killed and started again at the
// same address, as a session's bus restarted under a running program. libdbus tells its
// clients the loss by closing the socket; the control service and the notices
// (org.freedesktop.Notifications, here dunst) must be there again on the new bus.
#include "notice_daemon.h"
#include "program_output.h"
#include "simulated_program.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace {

const QString SERVICE = QStringLiteral("app.orvane.Orvane");

void stop(QProcess& process) {
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished();
    }
}

// A bus daemon at a fixed socket, with a configuration that lets anyone own any name and
// activates nothing (dbus-daemon(1)'s configuration format), and the test's connection to it.
class RestartableBus {
public:
    explicit RestartableBus(const QString& dir)
        : _socket(dir + "/session_bus_socket"), _config(dir + "/session-bus.conf") {
        QFile file(_config);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(
                ("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration "
                 "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                 "<busconfig><type>session</type><listen>" +
                 address() +
                 "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                 "<allow send_destination=\"*\"/><allow own=\"*\"/>"
                 "<allow receive_sender=\"*\"/></policy></busconfig>\n")
                    .toUtf8());
    }
    ~RestartableBus() { kill(); }

    QString address() const { return "unix:path=" + _socket; }

    // Starts the daemon and, on it, a notification daemon; true once both answer.
    bool start() {
        QFile::remove(_socket);
        _daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        _daemon.start("dbus-daemon", {"--nofork", "--print-address=1", "--config-file=" + _config});
        if (!_daemon.waitForReadyRead(15000))
            return false;
        _bus = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(address(), "restartable-" + QString::number(++_round)));
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("DBUS_SESSION_BUS_ADDRESS", address());
        _notices.setProcessEnvironment(env);
        _notices.setStandardOutputFile(QProcess::nullDevice());
        _notices.start("dunst", {});
        return _notices.waitForStarted() && owned("org.freedesktop.Notifications");
    }
    // The daemon ends with every connection to it.
    void kill() {
        stop(_notices);
        _bus.reset();
        QDBusConnection::disconnectFromBus("restartable-" + QString::number(_round));
        stop(_daemon);
    }
    bool owned(const QString& name) {
        return _bus &&
               QTest::qWaitFor([&] { return _bus->interface()->isServiceRegistered(name).value(); },
                               15000);
    }

private:
    QString _socket, _config;
    QProcess _daemon, _notices;
    std::unique_ptr<QDBusConnection> _bus;
    int _round = 0;
};

// orvane --status as a script runs it, on that bus; bounded, as it must never start one.
int status(QByteArray* out = nullptr) {
    QProcess process;
    process.start("timeout", {"15", qEnvironmentVariable("ORVANE_BINARY"), "--status"});
    process.waitForFinished(30000);
    if (out)
        *out = process.readAllStandardOutput();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

} // namespace

class TestSessionBus : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QProcess orvane;
    ProgramOutput output{orvane};

private slots:
    void initTestCase() {
        QVERIFY2(QFile::exists(qEnvironmentVariable("ORVANE_BINARY")), "ORVANE_BINARY not built");
        QVERIFY(dir.isValid());
    }

    // Killed and started again: one line for the loss, one once the name is back; then the
    // command line reaches it and a mode switched from there is told on the new bus.
    void restartedBus() {
        RestartableBus bus(dir.path());
        // The program, its command line and dunstctl all find the bus from here.
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
        QVERIFY2(bus.start(), "the session bus or its notification daemon did not start");
        startOnSimulatedFirmware(orvane, "sim", dir.filePath("firmware.log"));
        QVERIFY(orvane.waitForStarted());
        QVERIFY(bus.owned(SERVICE));
        QCOMPARE(status(), 0);

        bus.kill();
        QVERIFY(
            output.waitForLine("Session bus connection lost: connecting again until it is back"));
        QVERIFY(status() != 0);

        QVERIFY2(bus.start(), "the session bus did not start again");
        QVERIFY(output.waitForLine("Session bus connection back"));
        QVERIFY(output.waitForLine("Control interface back on the session bus"));
        QVERIFY(bus.owned(SERVICE));
        QByteArray answer;
        QCOMPARE(status(&answer), 0);
        QVERIFY2(answer.startsWith("Balanced, "), answer.constData());

        closeAllAndReadHistory();
        QProcess mode;
        mode.start(qEnvironmentVariable("ORVANE_BINARY"), {"--mode", "custom"});
        QVERIFY(mode.waitForFinished(15000) && mode.exitCode() == 0);
        QVERIFY(QTest::qWaitFor([] { return displayedNotices() >= 1; }, 15000));
        QCOMPARE(noticeField(closeAllAndReadHistory().first(), "summary"), "Custom");
        QCOMPARE(output.countStartingWith("Session bus connection lost"), 1);
    }

    void cleanup() {
        if (orvane.state() != QProcess::NotRunning) {
            orvane.kill();
            orvane.waitForFinished();
        }
        output.clear();
    }
};

QTEST_GUILESS_MAIN(TestSessionBus)
#include "tst_session_bus.moc"
