// SPDX-License-Identifier: GPL-3.0-or-later
// UPower publishes OnBattery on /org/freedesktop/UPower and announces its changes with
// org.freedesktop.DBus.Properties.PropertiesChanged. The match is on UPower's own name, so no
// other program on the system bus can switch the mode. UPower may be started on demand or
// restarted: its owner is followed, and OnBattery read again from each new one.
#include "Diagnostics.h"
#include "PowerSource.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <string>
#include <utility>

namespace {

// Follows one UPower property over the system bus and hands its value to a callback. Starting
// checks the connection, the service and the signal match in turn; the first that fails prints a
// line and yields a null watch. After that a first read is sent, and both its reply and later
// change signals end in report(), which alone calls the callback.
const QString UPOWER = QStringLiteral("org.freedesktop.UPower");
const QString UPOWER_PATH = QStringLiteral("/org/freedesktop/UPower");
const QString PROPERTIES = QStringLiteral("org.freedesktop.DBus.Properties");
const QString ON_BATTERY = QStringLiteral("OnBattery");

void reportNotWatched(const QString& why) {
    printDiagnostic("Power source is not watched: " + why.toStdString());
}

class UPowerWatch : public QObject, public PowerSourceWatch {
    Q_OBJECT

public:
    explicit UPowerWatch(std::function<void(bool)> changed) : _changed(std::move(changed)) {}

    bool watch() {
        if (!_bus.isConnected()) {
            reportNotWatched(QStringLiteral("no system bus (%1)").arg(_bus.lastError().message()));
            return false;
        }
        // The match names UPower, not one owner: it holds across UPower's restarts.
        if (!_bus.connect(UPOWER, UPOWER_PATH, PROPERTIES, QStringLiteral("PropertiesChanged"),
                          this, SLOT(onPropertiesChanged(QString, QVariantMap, QStringList)))) {
            reportNotWatched(QStringLiteral("the match on UPower's signal was refused (%1)")
                                 .arg(_bus.lastError().message()));
            return false;
        }
        // A new owner starts with its own OnBattery, which may differ from the last one told.
        connect(&_owner, &QDBusServiceWatcher::serviceOwnerChanged, this,
                [this](const QString&, const QString&, const QString& newOwner) {
                    if (newOwner.isEmpty())
                        return;
                    if (std::exchange(_absenceTold, false))
                        printDiagnostic("Power source is watched: UPower is on the system bus");
                    read();
                });
        startUPower();
        return true;
    }

private slots:
    void onPropertiesChanged(const QString& interface, const QVariantMap& changed,
                             const QStringList& invalidated) {
        // The signal belongs to the generic Properties interface, and its first argument names the
        // interface whose properties changed.
        if (interface != UPOWER)
            return;
        // A service may send the new value or only list the property as invalidated; in the second
        // case the value has to be fetched.
        if (const auto value = changed.find(ON_BATTERY); value != changed.end())
            report(*value);
        else if (invalidated.contains(ON_BATTERY))
            read();
    }

private:
    // An UPower already there is read at once; else where the bus can activate it, it is
    // started, and read once it owns its name. Asked once the matches hold, so that no change
    // falls between the two.
    void startUPower() {
        busCall(QStringLiteral("GetNameOwner"), {UPOWER}, [this](const QDBusMessage& reply) {
            if (reply.type() == QDBusMessage::ReplyMessage) {
                read();
                return;
            }
            // No flags: the second argument is unused.
            busCall(QStringLiteral("StartServiceByName"), {UPOWER, 0u},
                    [this](const QDBusMessage& started) {
                        if (started.type() == QDBusMessage::ReplyMessage)
                            return;
                        reportNotWatched(QStringLiteral("UPower is not on the system bus"));
                        _absenceTold = true;
                    });
        });
    }

    // A call to the bus itself, answered from the event loop.
    void busCall(const QString& method, const QVariantList& arguments,
                 std::function<void(const QDBusMessage&)> answered) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), method);
        call.setArguments(arguments);
        auto* watcher = new QDBusPendingCallWatcher(_bus.asyncCall(call), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this,
                [answered = std::move(answered)](QDBusPendingCallWatcher* w) {
                    w->deleteLater();
                    answered(w->reply());
                });
    }

    void read() {
        QDBusMessage get =
            QDBusMessage::createMethodCall(UPOWER, UPOWER_PATH, PROPERTIES, QStringLiteral("Get"));
        get << UPOWER << ON_BATTERY;
        // The call does not block: the reply arrives through the event loop, so the callback never
        // runs inside start(). As a child of the watch, the pending call goes with it, and no
        // reply reaches a destroyed object.
        auto* watcher = new QDBusPendingCallWatcher(_bus.asyncCall(get), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this,
                [this](QDBusPendingCallWatcher* call) {
                    // Deleted later because the watcher is still emitting the signal that runs
                    // this.
                    call->deleteLater();
                    const QDBusPendingReply<QDBusVariant> reply = *call;
                    if (reply.isError())
                        reportNotWatched(QStringLiteral("UPower did not tell OnBattery (%1)")
                                             .arg(reply.error().message()));
                    else
                        report(reply.value().variant());
                });
    }

    // Only a boolean is an answer; anything else leaves the mode as it is.
    void report(const QVariant& value) {
        // The type is checked first because toBool() converts other types as well: the string "no"
        // would become true.
        if (value.metaType() != QMetaType::fromType<bool>()) {
            printDiagnostic("UPower's OnBattery is not a boolean: ignored");
            return;
        }
        _changed(value.toBool());
    }

    QDBusConnection _bus = QDBusConnection::systemBus();
    QDBusServiceWatcher _owner{UPOWER, _bus, QDBusServiceWatcher::WatchForOwnerChange};
    std::function<void(bool)> _changed;
    bool _absenceTold = false;
};

} // namespace

std::unique_ptr<PowerSourceWatch> PowerSourceWatch::start(std::function<void(bool)> changed) {
    auto watch = std::make_unique<UPowerWatch>(std::move(changed));
    if (!watch->watch())
        return nullptr;
    return watch;
}

#include "PowerSource_linux.moc"
