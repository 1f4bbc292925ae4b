// SPDX-License-Identifier: GPL-3.0-or-later
#include "ControlBus_dbus.h"

#include <QDBusArgument>

namespace {

// Turns a ControlState into the named properties of the D-Bus interface and back. Both directions
// use the same keys, and a fan's keys get its unit in front, as in "GpuFanBoost". Writing takes
// the state as it is; reading checks the values as it goes and gives nothing at the first that
// does not fit, so a caller never gets a half-read state.
const QString MODE = QStringLiteral("Mode");
const QString GPU_TEMPERATURE = QStringLiteral("GpuTemperature");
const QString GPU_FAN_RPM = QStringLiteral("GpuFanRpm");
const QString CPU_TEMPERATURE = QStringLiteral("CpuTemperature");
const QString CPU_FAN_RPM = QStringLiteral("CpuFanRpm");
const QString FAILSAFE_HOLDS_G_MODE = QStringLiteral("FailsafeHoldsGMode");
const QString FAN_FOLLOWS = QStringLiteral("FanFollows");
const QString FAN_CURVE = QStringLiteral("FanCurve");
const QString FAN_BOOST = QStringLiteral("FanBoost");

// An empty array is no reading; more than one number is not an answer of this interface.
bool readingFrom(const QVariant& value, std::optional<int>& reading) {
    // Unpacks an array still in its D-Bus form and also takes a plain list. A property that is
    // absent comes out as an empty list, and so as no reading.
    const auto numbers = qdbus_cast<QList<int>>(value);
    if (numbers.size() > 1)
        return false;
    reading = numbers.isEmpty() ? std::nullopt : std::optional(numbers.first());
    return true;
}

void addFanProperties(QVariantMap& properties, const QString& unit, const ControlFanState& fan) {
    properties.insert(unit + FAN_FOLLOWS, fan.follows);
    properties.insert(unit + FAN_CURVE, fan.curve);
    properties.insert(unit + FAN_BOOST, QVariant::fromValue(controlReading(fan.boost)));
}

// A fan's properties all absent (a program from before fan curves), or all of their forms.
bool fanFrom(const QVariantMap& properties, const QString& unit, ControlFanState& fan) {
    const QVariant follows = properties.value(unit + FAN_FOLLOWS);
    const QVariant curve = properties.value(unit + FAN_CURVE);
    const QVariant boost = properties.value(unit + FAN_BOOST);
    // Succeeds without touching the fan, which keeps the values ControlState gave it.
    if (!follows.isValid() && !curve.isValid() && !boost.isValid())
        return true;
    // The types are checked first because toString would quietly turn a number or an absent value
    // into text. With one of the two missing the whole state is refused.
    if (follows.metaType() != QMetaType::fromType<QString>() ||
        curve.metaType() != QMetaType::fromType<QString>())
        return false;
    // Stored before the words are checked; that does no harm, since controlStateFrom drops the
    // whole state on a false.
    fan.follows = follows.toString();
    fan.curve = curve.toString();
    return isFanFollowsWord(fan.follows) && isFanCurveText(fan.curve) &&
           readingFrom(boost, fan.boost);
}

} // namespace

QList<int> controlReading(std::optional<int> reading) {
    return reading ? QList<int>{*reading} : QList<int>{};
}

QVariantMap controlProperties(const ControlState& state) {
    QVariantMap properties{
        {MODE, state.mode},
        {GPU_TEMPERATURE, QVariant::fromValue(controlReading(state.gpuTemperature))},
        {GPU_FAN_RPM, QVariant::fromValue(controlReading(state.gpuFanRpm))},
        {CPU_TEMPERATURE, QVariant::fromValue(controlReading(state.cpuTemperature))},
        {CPU_FAN_RPM, QVariant::fromValue(controlReading(state.cpuFanRpm))},
        {FAILSAFE_HOLDS_G_MODE, state.failsafeHoldsGMode}};
    addFanProperties(properties, QStringLiteral("Gpu"), state.gpuFan);
    addFanProperties(properties, QStringLiteral("Cpu"), state.cpuFan);
    return properties;
}

std::optional<ControlState> controlStateFrom(const QVariantMap& properties) {
    ControlState state;
    state.mode = properties.value(MODE).toString();
    const QVariant holds = properties.value(FAILSAFE_HOLDS_G_MODE);
    // The type of the flag is checked because toBool would read an absent property as false,
    // hiding that the answer is incomplete.
    if (!modeWords().contains(state.mode) || holds.metaType() != QMetaType::fromType<bool>())
        return std::nullopt;
    state.failsafeHoldsGMode = holds.toBool();
    // Stops at the first property that does not fit; what was filled in by then is thrown away
    // below.
    const bool readings = readingFrom(properties.value(GPU_TEMPERATURE), state.gpuTemperature) &&
                          readingFrom(properties.value(GPU_FAN_RPM), state.gpuFanRpm) &&
                          readingFrom(properties.value(CPU_TEMPERATURE), state.cpuTemperature) &&
                          readingFrom(properties.value(CPU_FAN_RPM), state.cpuFanRpm) &&
                          fanFrom(properties, QStringLiteral("Gpu"), state.gpuFan) &&
                          fanFrom(properties, QStringLiteral("Cpu"), state.cpuFan);
    return readings ? std::optional(state) : std::nullopt;
}
