// SPDX-License-Identifier: GPL-3.0-or-later
// The command line's side of the session-bus service (app.orvane.Orvane1.xml).
#include "ControlClient.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QVariantMap>

namespace {

const QString SERVICE = QStringLiteral("app.orvane.Orvane");
const QString PATH = QStringLiteral("/app/orvane/Orvane");
const QString INTERFACE = QStringLiteral("app.orvane.Orvane1");

ControlAnswer notRunning(const QString& why = {}) {
    return {.running = false,
            .error = QStringLiteral("Orvane is not running") +
                     (why.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(why))};
}

// An empty array is no reading; more than one number is not an answer of this interface.
bool readingFrom(const QVariant& value, std::optional<int>& reading) {
    const auto numbers = qdbus_cast<QList<int>>(value);
    if (numbers.size() > 1)
        return false;
    reading = numbers.isEmpty() ? std::nullopt : std::optional(numbers.first());
    return true;
}

std::optional<ControlState> stateFrom(const QVariantMap& properties) {
    ControlState state;
    state.mode = properties.value(QStringLiteral("Mode")).toString();
    const QVariant holds = properties.value(QStringLiteral("FailsafeHoldsGMode"));
    if (!modeWords().contains(state.mode) || holds.metaType() != QMetaType::fromType<bool>())
        return std::nullopt;
    state.failsafeHoldsGMode = holds.toBool();
    const bool readings =
        readingFrom(properties.value(QStringLiteral("GpuTemperature")), state.gpuTemperature) &&
        readingFrom(properties.value(QStringLiteral("GpuFanRpm")), state.gpuFanRpm) &&
        readingFrom(properties.value(QStringLiteral("CpuTemperature")), state.cpuTemperature) &&
        readingFrom(properties.value(QStringLiteral("CpuFanRpm")), state.cpuFanRpm);
    return readings ? std::optional(state) : std::nullopt;
}

} // namespace

ControlAnswer askRunningProgram(const ControlRequest& request) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return notRunning(QStringLiteral("no session bus: ") + bus.lastError().message());

    QDBusMessage call;
    switch (request.kind) {
    case ControlRequest::Kind::Status:
        call = QDBusMessage::createMethodCall(SERVICE, PATH,
                                              QStringLiteral("org.freedesktop.DBus.Properties"),
                                              QStringLiteral("GetAll"));
        call << INTERFACE;
        break;
    case ControlRequest::Kind::SetMode:
        call = QDBusMessage::createMethodCall(SERVICE, PATH, INTERFACE, QStringLiteral("SetMode"));
        call << request.modeWord;
        break;
    case ControlRequest::Kind::ToggleGMode:
        call =
            QDBusMessage::createMethodCall(SERVICE, PATH, INTERFACE, QStringLiteral("ToggleGMode"));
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
        state = stateFrom(qdbus_cast<QVariantMap>(arguments.first()));
    if (!state)
        return {.error = QStringLiteral("The running program gave an answer that is not its "
                                        "status")};
    return {.error = {}, .state = state};
}
