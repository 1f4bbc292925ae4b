// SPDX-License-Identifier: GPL-3.0-or-later
// The command line's side of the session-bus service (app.orvane.Orvane1.xml).
#include "ControlBus_dbus.h"
#include "ControlClient.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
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

// The program this one may ask: the same executable (orvane asking itself), or orvane installed
// in the same folder (the client orvanectl beside it).
bool isOurProgram(const QString& theirs, const QString& ours) {
    return theirs == ours || theirs == QFileInfo(ours).dir().filePath(QStringLiteral("orvane"));
}

// The unique name of the connection that owns the service, once it is known to be this program
// of this user: its process runs this very executable, or the program beside it, as this user. Any
// program of the user can take the name first, and a program that does is given no request and
// believed in nothing. (Another program of the same user could still take over the real program's
// process: the check keeps out a program that merely took the name, which is what the bus lets it
// do.) Empty with the reason in error, or with no error when nobody owns the name.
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
    else if (theirs.isEmpty() || !isOurProgram(theirs, ours))
        error = QStringLiteral("%1 is owned by another program (process %2, %3), not by Orvane "
                               "(%4): not asking it")
                    .arg(CONTROL_SERVICE, pid,
                         theirs.isEmpty() ? QStringLiteral("its executable unknown") : theirs,
                         QFileInfo(ours).dir().filePath(QStringLiteral("orvane")));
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

// The error the bus answered for a call to the checked connection.
ControlAnswer callFailed(const QDBusMessage& reply) {
    const QDBusError error(reply);
    // What the bus answers once the checked connection has gone.
    if (error.type() == QDBusError::ServiceUnknown ||
        error.name() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner"))
        return notRunning();
    return {.error = error.message()};
}

QDBusMessage getAllCall(const QString& owner) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        owner, CONTROL_PATH, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("GetAll"));
    call << CONTROL_INTERFACE;
    return call;
}

const QString NOT_A_STATUS =
    QStringLiteral("The running program gave an answer that is not its status");

// The properties of a GetAll reply, empty when it holds none.
QVariantMap propertiesOf(const QDBusMessage& reply) {
    const auto arguments = reply.arguments();
    return arguments.size() == 1 ? qdbus_cast<QVariantMap>(arguments.first()) : QVariantMap();
}

QString statusLine(const ControlState& state, bool json) {
    return (json ? QString::fromUtf8(state.toJson()) : state.humanLine()) + u'\n';
}

// Prints the status again whenever the checked connection tells a change, and ends the event
// loop once that connection has left the name (the program ended).
class StatusFollower : public QObject {
    Q_OBJECT
public:
    StatusFollower(QString owner, bool json, std::function<bool(const QString&)> show,
                   std::function<void(const QString&)> fail)
        : _owner(std::move(owner)), _json(json), _show(std::move(show)), _fail(std::move(fail)) {}

    void setProperties(const QVariantMap& properties) { _properties = properties; }

    // False when the status could not be shown; the loop is told to end then.
    bool showStatus() {
        const std::optional<ControlState> state = controlStateFrom(_properties);
        if (!state) {
            _fail(NOT_A_STATUS);
            QCoreApplication::exit(1);
            return false;
        }
        const QString line = statusLine(*state, _json);
        // A change of a value the line does not show is no new line.
        if (line == _shown)
            return true;
        _shown = line;
        if (_show(line))
            return true;
        QCoreApplication::exit(1);
        return false;
    }

public slots:
    void onPropertiesChanged(const QString& interface, const QVariantMap& changed,
                             const QStringList&) {
        if (interface != CONTROL_INTERFACE)
            return;
        for (auto it = changed.begin(); it != changed.end(); ++it)
            _properties.insert(it.key(), it.value());
        showStatus();
    }
    void onNameOwnerChanged(const QString& name, const QString&, const QString& newOwner) {
        if (name == CONTROL_SERVICE && newOwner != _owner)
            QCoreApplication::exit(0);
    }

private:
    const QString _owner;
    QVariantMap _properties;
    const bool _json;
    const std::function<bool(const QString&)> _show;
    const std::function<void(const QString&)> _fail;
    QString _shown;
};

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
        call = getAllCall(owner);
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
    case ControlRequest::Kind::History:
        call = QDBusMessage::createMethodCall(owner, CONTROL_PATH, CONTROL_INTERFACE,
                                              QStringLiteral("History"));
        call << qlonglong(request.since);
        break;
    case ControlRequest::Kind::SetFanCurve:
        call = QDBusMessage::createMethodCall(owner, CONTROL_PATH, CONTROL_INTERFACE,
                                              QStringLiteral("SetFanCurve"));
        call << request.fanWord << request.curveText;
        break;
    }
    // Nothing on the bus may start a program for this name: only a running one answers.
    call.setAutoStartService(false);
    const QDBusMessage reply = bus.call(call);
    if (reply.type() == QDBusMessage::ErrorMessage)
        return callFailed(reply);
    if (request.kind == ControlRequest::Kind::History) {
        const QVariant csv = reply.arguments().value(0);
        if (reply.arguments().size() != 1 || csv.metaType() != QMetaType::fromType<QString>())
            return {.error = QStringLiteral("The running program gave an answer that is not its "
                                            "history")};
        return {.csv = csv.toString().toUtf8()};
    }
    if (request.kind != ControlRequest::Kind::Status) {
        const QString afterReset = reply.arguments().value(0).toString();
        if (!afterReset.isEmpty() && !modeWords().contains(afterReset))
            return {.error = QStringLiteral("The running program gave an answer that is not one")};
        return {.afterReset = afterReset};
    }
    const std::optional<ControlState> state = controlStateFrom(propertiesOf(reply));
    if (!state)
        return {.error = NOT_A_STATUS};
    return {.error = {}, .state = state};
}

int followRunningProgram(bool json, const QString& program,
                         const std::function<bool(const QString&)>& show,
                         const std::function<void(const QString&)>& fail) {
    const auto failed = [&](const QString& error) {
        fail(program + QStringLiteral(": ") + error + u'\n');
        return 1;
    };
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return failed(noSessionBus(bus.lastError()).error);
    QString error;
    const QString owner = trustedOwner(bus, error);
    if (!error.isEmpty())
        return failed(error);
    if (owner.isEmpty())
        return failed(notRunning().error);

    StatusFollower follower(owner, json, show, [&](const QString& why) { failed(why); });
    // Subscribed before the first read, so that no change falls between the two; only the
    // checked connection's signals, and only this name's changes of owner, wake the client.
    const bool subscribed =
        bus.connect(owner, CONTROL_PATH, QStringLiteral("org.freedesktop.DBus.Properties"),
                    QStringLiteral("PropertiesChanged"), &follower,
                    SLOT(onPropertiesChanged(QString, QVariantMap, QStringList))) &&
        bus.connect(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                    QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameOwnerChanged"),
                    {CONTROL_SERVICE}, QStringLiteral("sss"), &follower,
                    SLOT(onNameOwnerChanged(QString, QString, QString)));
    if (!subscribed)
        return failed(QStringLiteral("could not follow the running program's changes: ") +
                      bus.lastError().message());
    QDBusMessage call = getAllCall(owner);
    call.setAutoStartService(false);
    const QDBusMessage reply = bus.call(call);
    if (reply.type() == QDBusMessage::ErrorMessage)
        return failed(callFailed(reply).error);
    follower.setProperties(propertiesOf(reply));
    if (!follower.showStatus())
        return 1;
    return QCoreApplication::exec();
}

#include "ControlClient_dbus.moc"
