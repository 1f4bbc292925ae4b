// SPDX-License-Identifier: GPL-3.0-or-later
// The service on the session bus, which only the user's own programs can reach. Its interface is
// described in app.orvane.Orvane1.xml beside this file; tst_control holds the two together.
#include "ControlBus_dbus.h"
#include "ControlServer.h"
#include "Diagnostics.h"
#include "SessionBus.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QObject>
#include <QVariantMap>
#include <string>
#include <utility>

namespace {

// Exposes the program's state and mode changes to D-Bus clients. Calls arrive as slots of
// ControlObject, are checked there and passed to the ControlHandlers, whose ControlReply becomes a
// return value or a D-Bus error. Property reads go to the state handler directly, while
// DBusControlServer::publish() compares snapshots and signals the differences itself. start()
// exports the object and then asks for the service name; the answer to that arrives later through
// the event loop. When the session bus reconnects, the same registration runs again on the new
// connection.
class ControlObject : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "app.orvane.Orvane1")
    Q_PROPERTY(QString Mode READ mode)
    Q_PROPERTY(QList<int> GpuTemperature READ gpuTemperature)
    Q_PROPERTY(QList<int> GpuFanRpm READ gpuFanRpm)
    Q_PROPERTY(QList<int> CpuTemperature READ cpuTemperature)
    Q_PROPERTY(QList<int> CpuFanRpm READ cpuFanRpm)
    Q_PROPERTY(bool FailsafeHoldsGMode READ failsafeHoldsGMode)
    Q_PROPERTY(QString GpuFanFollows READ gpuFanFollows)
    Q_PROPERTY(QString GpuFanCurve READ gpuFanCurve)
    Q_PROPERTY(QList<int> GpuFanBoost READ gpuFanBoost)
    Q_PROPERTY(QString CpuFanFollows READ cpuFanFollows)
    Q_PROPERTY(QString CpuFanCurve READ cpuFanCurve)
    Q_PROPERTY(QList<int> CpuFanBoost READ cpuFanBoost)

public:
    explicit ControlObject(ControlHandlers handlers) : _handlers(std::move(handlers)) {}

    // A plain method and not a slot, because ExportAllSlots would otherwise let clients call it.
    // It sits here because the handlers were moved into this object.
    void tellTaken(const QString& why) const {
        printDiagnostic("Control interface taken: " + why.toStdString());
        if (_handlers.taken)
            _handlers.taken(why);
    }

    // Each getter asks the state handler afresh, so a client's GetAll calls it once for each of
    // the 12 properties. The handler therefore has to stay cheap and free of side effects.
    QString mode() const { return _handlers.state().mode; }
    QList<int> gpuTemperature() const { return controlReading(_handlers.state().gpuTemperature); }
    QList<int> gpuFanRpm() const { return controlReading(_handlers.state().gpuFanRpm); }
    QList<int> cpuTemperature() const { return controlReading(_handlers.state().cpuTemperature); }
    QList<int> cpuFanRpm() const { return controlReading(_handlers.state().cpuFanRpm); }
    bool failsafeHoldsGMode() const { return _handlers.state().failsafeHoldsGMode; }
    QString gpuFanFollows() const { return _handlers.state().gpuFan.follows; }
    QString gpuFanCurve() const { return _handlers.state().gpuFan.curve; }
    QList<int> gpuFanBoost() const { return controlReading(_handlers.state().gpuFan.boost); }
    QString cpuFanFollows() const { return _handlers.state().cpuFan.follows; }
    QString cpuFanCurve() const { return _handlers.state().cpuFan.curve; }
    QList<int> cpuFanBoost() const { return controlReading(_handlers.state().cpuFan.boost); }

public slots:
    QString SetMode(const QString& mode) {
        // The handler is promised a word of modeWords(), so any other text is turned away here.
        const std::optional<QString> word = modeWordFor(mode);
        if (!word) {
            refuse(QDBusError::InvalidArgs, unknownModeMessage(mode));
            return {};
        }
        // An empty string returned to the client means the mode takes effect now; a word means it
        // waits for the fail-safe's reset.
        return answer(_handlers.setMode(*word));
    }
    QString ToggleGMode() { return answer(_handlers.toggleGMode()); }
    QString History(qlonglong since) { return QString::fromUtf8(_handlers.history(since)); }
    QString SetFanCurve(const QString& fan, const QString& curve) {
        QString error;
        const std::optional<FanCurveRequest> request = fanCurveRequestFrom(fan, curve, error);
        if (!request) {
            refuse(QDBusError::InvalidArgs, error);
            return {};
        }
        return answer(_handlers.setFanCurve(*request));
    }

private:
    // After a refusal the returned string does not reach the client: sendErrorReply() marks the
    // call as answered, and Qt then drops the slot's own result.
    QString answer(const ControlReply& reply) {
        if (!reply.refused.isEmpty())
            refuse(QDBusError::NotSupported, reply.refused);
        return reply.afterReset;
    }
    // A call sent without asking for a reply (NO_REPLY_EXPECTED) gets none: a flood of them
    // costs no message back.
    void refuse(QDBusError::ErrorType type, const QString& why) {
        // message() is the call being dispatched, so this may run only inside a slot that was
        // invoked over D-Bus.
        if (message().isReplyRequired())
            sendErrorReply(type, why);
    }

    ControlHandlers _handlers;
};

class DBusControlServer : public ControlServer {
public:
    explicit DBusControlServer(ControlHandlers handlers) : _object(std::move(handlers)) {
        // The old connection took the name and object with it: both are offered again.
        QObject::connect(&SessionBus::instance(), &SessionBus::connected, &_object, [this] {
            // The held connection object still stands for the lost bus, so it has to be replaced
            // before anything is registered.
            _bus = SessionBus::instance().connection();
            // Cleared first, so that if exporting fails on the new bus the destructor does not
            // unregister a path that was not registered there.
            _registered = false;
            _comingBack = true;
            registerOnBus();
        });
    }
    ~DBusControlServer() override {
        if (_registered) {
            // The name goes with the connection, at the process's end.
            _bus.unregisterObject(CONTROL_PATH);
        }
    }

    // The name is asked for without waiting for the bus's answer, so that nothing here holds up
    // the window; a refusal is told when it comes.
    bool registerOnBus() {
        // True from here means only that the object is exported and the name request is sent, not
        // that the name is owned.
        if (!_bus.isConnected())
            return fail(QStringLiteral("no session bus (%1)").arg(_bus.lastError().message()));
        // The object is exported before the name is requested, so a client that sees the name
        // appear finds the object already there.
        if (!_bus.registerObject(CONTROL_PATH, &_object,
                                 QDBusConnection::ExportAllProperties |
                                     QDBusConnection::ExportAllSlots))
            return fail(QStringLiteral("the object path is taken"));
        _registered = true;
        // DBUS_NAME_FLAG_DO_NOT_QUEUE: a name another program holds is refused at once.
        QDBusMessage request = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("RequestName"));
        // The flags must be unsigned: RequestName takes a string and a uint32, and a plain 4 would
        // be sent as a signed integer.
        request << CONTROL_SERVICE << 4u;
        // As a child of _object the watcher dies with the server, so a late answer cannot run the
        // lambda on a destroyed this.
        auto* watcher = new QDBusPendingCallWatcher(_bus.asyncCall(request), &_object);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, &_object,
                         [this](QDBusPendingCallWatcher* call) {
                             // Deleted later because the watcher is still emitting the signal that
                             // runs this lambda.
                             call->deleteLater();
                             // A first start answered with 1 prints nothing, the same answer after
                             // a reconnect prints the "back" line, and 3 (the name exists) leads
                             // to tellTaken().
                             const QDBusPendingReply<uint> reply = *call;
                             // DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER
                             const bool back = std::exchange(_comingBack, false);
                             if (reply.isError())
                                 fail(reply.error().message());
                             else if (reply.value() == 1 && back)
                                 printDiagnostic("Control interface back on the session bus");
                             else if (reply.value() != 1)
                                 _object.tellTaken(
                                     QStringLiteral("another program owns %1 on the session bus, "
                                                    "so orvane --status and --mode cannot reach "
                                                    "this one")
                                         .arg(CONTROL_SERVICE));
                         });
        return true;
    }

    void publish(const ControlState& state) override {
        // Called at every update: a state that holds still costs one comparison.
        if (!_last || *_last == state) {
            // The first state is only remembered: there is nothing to compare it with, and clients
            // read the starting values as properties.
            _last = state;
            return;
        }
        const QVariantMap before = controlProperties(*_last);
        const QVariantMap now = controlProperties(state);
        _last = state;
        QVariantMap changed;
        // If only the mode went from "balanced" to "g-mode", the map holds the single entry Mode
        // with "g-mode".
        for (auto it = now.cbegin(); it != now.cend(); ++it)
            if (before.value(it.key()) != it.value())
                changed.insert(it.key(), it.value());
        QDBusMessage signal = QDBusMessage::createSignal(
            CONTROL_PATH, QStringLiteral("org.freedesktop.DBus.Properties"),
            QStringLiteral("PropertiesChanged"));
        // The last argument lists properties whose value clients must fetch again; it is empty
        // because the new values are sent along.
        signal << CONTROL_INTERFACE << changed << QStringList{};
        _bus.send(signal);
    }

private:
    // Returns false so that callers can report and leave in one statement; the name request's
    // callback ignores the result, and the object stays exported.
    static bool fail(const QString& why) {
        printDiagnostic("Control interface not available: " + why.toStdString());
        return false;
    }

    QDBusConnection _bus = SessionBus::instance().connection();
    ControlObject _object;
    // Tells whether the object path is exported on _bus; it says nothing about owning the name.
    bool _registered = false;
    bool _comingBack = false; // the name is asked for again after the bus was lost
    std::optional<ControlState> _last;
};

} // namespace

std::unique_ptr<ControlServer> ControlServer::start(ControlHandlers handlers) {
    auto service = std::make_unique<DBusControlServer>(std::move(handlers));
    // On failure the service is destroyed here together with its reconnect handler, so a bus that
    // appears later does not bring the interface up.
    if (!service->registerOnBus())
        return nullptr;
    return service;
}

#include "ControlServer_dbus.moc"
