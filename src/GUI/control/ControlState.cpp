// SPDX-License-Identifier: GPL-3.0-or-later
#include "ControlState.h"

#include "FanCurve.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <utility>

namespace {

// Turns the state clients are told into one line of JSON and back, words it for a person, and
// checks the mode and fan curve words that clients write. toJson() and fromJson() share the key
// names below, so both directions spell them alike; the keys that start with an underscore are
// suffixes put after "gpu" or "cpu". fromJson() takes an object whole or not at all, through
// helpers that return false at a bad value. Mode words and window names are two lists matched by
// index.
const QString MODE = QStringLiteral("mode");
const QString GPU_TEMPERATURE = QStringLiteral("gpu_temperature");
const QString GPU_FAN_RPM = QStringLiteral("gpu_fan_rpm");
const QString CPU_TEMPERATURE = QStringLiteral("cpu_temperature");
const QString CPU_FAN_RPM = QStringLiteral("cpu_fan_rpm");
const QString FAILSAFE_HOLDS_G_MODE = QStringLiteral("failsafe_holds_g_mode");
const QString FAN_FOLLOWS = QStringLiteral("_fan_follows");
const QString FAN_CURVE = QStringLiteral("_fan_curve");
const QString FAN_BOOST = QStringLiteral("_fan_boost");

QJsonValue jsonReading(std::optional<int> reading) {
    // Null, not a key left out: readingFromJson() takes null as an absent reading but refuses an
    // undefined value.
    return reading ? QJsonValue(*reading) : QJsonValue(QJsonValue::Null);
}

// A reading is a whole number or null; anything else makes the object unreadable.
bool readingFromJson(const QJsonValue& value, std::optional<int>& reading) {
    if (value.isNull()) {
        reading.reset();
        return true;
    }
    // A missing key arrives as undefined, neither null nor a number, so it is refused here.
    if (!value.isDouble())
        return false;
    const double number = value.toDouble();
    // toInt() falls back to 0 for a fraction or a number outside int, so the comparison refuses
    // both: 61.5 gives 0, which differs. A real 0 still passes.
    const int whole = value.toInt();
    if (whole != number)
        return false;
    reading = whole;
    return true;
}

void addFanJson(QJsonObject& object, const QString& unit, const ControlFanState& fan) {
    // An empty word written out would make the whole object unreadable, as fanFromJson() accepts
    // only "slider" or "curve" once a key is there.
    if (fan.follows.isEmpty())
        return;
    object.insert(unit + FAN_FOLLOWS, fan.follows);
    object.insert(unit + FAN_CURVE, fan.curve);
    object.insert(unit + FAN_BOOST, jsonReading(fan.boost));
}

// A fan's keys all absent, or all of their forms.
bool fanFromJson(const QJsonObject& object, const QString& unit, ControlFanState& fan) {
    const QJsonValue follows = object.value(unit + FAN_FOLLOWS);
    const QJsonValue curve = object.value(unit + FAN_CURVE);
    const QJsonValue boost = object.value(unit + FAN_BOOST);
    // One key alone is enough to require the others: with follows and curve but no boost, the
    // undefined boost fails in readingFromJson().
    if (follows.isUndefined() && curve.isUndefined() && boost.isUndefined())
        return true;
    // A value that is not a string becomes empty here and fails as a follows word. The fan is
    // filled before it is checked, so after false its contents must not be used.
    fan.follows = follows.toString();
    fan.curve = curve.toString();
    return isFanFollowsWord(fan.follows) && isFanCurveText(fan.curve) &&
           readingFromJson(boost, fan.boost);
}

// The window's names of the modes, in the order of modeWords().
const QStringList& modeLabels() {
    // modeWordFor() and humanLine() use one index for both lists, so a mode added to one needs its
    // entry at the same place in the other.
    static const QStringList labels{QStringLiteral("Balanced"), QStringLiteral("G mode"),
                                    QStringLiteral("Custom")};
    return labels;
}

QString unitText(const QString& unit, std::optional<int> temperature, std::optional<int> rpm) {
    const QString notAvailable = QStringLiteral("n/a");
    return QStringLiteral("%1 %2 %3")
        .arg(unit, temperature ? QStringLiteral("%1°C").arg(*temperature) : notAvailable,
             rpm ? QStringLiteral("%1 RPM").arg(*rpm) : notAvailable);
}

} // namespace

const QStringList& modeWords() {
    static const QStringList words{QStringLiteral("balanced"), QStringLiteral("g-mode"),
                                   QStringLiteral("custom")};
    return words;
}

// Gives the mode word whichever spelling matched: "G MODE" matches the window's name at index 1
// and returns "g-mode". Spaces are not trimmed, so " custom" matches nothing.
std::optional<QString> modeWordFor(const QString& written) {
    for (qsizetype i = 0; i < modeWords().size(); ++i) {
        if (written.compare(modeWords()[i], Qt::CaseInsensitive) == 0 ||
            written.compare(modeLabels()[i], Qt::CaseInsensitive) == 0)
            return modeWords()[i];
    }
    return std::nullopt;
}

QString unknownModeMessage(const QString& written) {
    return QStringLiteral("unknown mode \"%1\": use balanced, g-mode or custom").arg(written);
}

bool isFanFollowsWord(const QString& word) {
    return word == QLatin1String("slider") || word == QLatin1String("curve");
}

bool isFanCurveText(const QString& text) {
    return FanCurve::parse(text).has_value();
}

// Checks the fan first, so a request wrong in both parts is told only of the fan. ERROR is written
// only when nothing is returned.
std::optional<FanCurveRequest> fanCurveRequestFrom(const QString& fan, const QString& curve,
                                                   QString& error) {
    const std::optional<FanUnit> unit = fanUnitFromWord(fan);
    if (!unit) {
        error = QStringLiteral("unknown fan \"%1\": use gpu or cpu").arg(fan);
        return std::nullopt;
    }
    // Must come before the parse, as "off" is a request and not a curve. The match is exact in
    // letter case. An empty curve inside a request means the slider; an empty result means
    // refusal.
    if (curve == QLatin1String("off"))
        return FanCurveRequest{*unit, std::nullopt};
    QString reason;
    if (auto parsed = FanCurve::parse(curve, &reason))
        return FanCurveRequest{*unit, std::move(parsed)};
    // Both texts go in with one arg() call, so a "%2" in the client's own text stays as written
    // instead of being replaced by the reason.
    error = QStringLiteral("not a fan curve \"%1\": %2").arg(curve, reason);
    return std::nullopt;
}

// QJsonObject keeps its keys sorted, so the order of insertion here does not show in the text.
QByteArray ControlState::toJson() const {
    QJsonObject object{{MODE, mode},
                       {GPU_TEMPERATURE, jsonReading(gpuTemperature)},
                       {GPU_FAN_RPM, jsonReading(gpuFanRpm)},
                       {CPU_TEMPERATURE, jsonReading(cpuTemperature)},
                       {CPU_FAN_RPM, jsonReading(cpuFanRpm)},
                       {FAILSAFE_HOLDS_G_MODE, failsafeHoldsGMode}};
    addFanJson(object, QStringLiteral("gpu"), gpuFan);
    addFanJson(object, QStringLiteral("cpu"), cpuFan);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<ControlState> ControlState::fromJson(const QByteArray& json) {
    const QJsonDocument document = QJsonDocument::fromJson(json);
    // Text that does not parse gives a null document, which ends here too, like an array.
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    ControlState state;
    // A missing or non-string mode becomes empty and fails the check below. That check is exact:
    // "Custom" is refused here, though modeWordFor() takes it.
    state.mode = object.value(MODE).toString();
    const QJsonValue holds = object.value(FAILSAFE_HOLDS_G_MODE);
    if (!modeWords().contains(state.mode) || !holds.isBool())
        return std::nullopt;
    state.failsafeHoldsGMode = holds.toBool();
    // Stops at the first bad value and leaves the rest of the state unread, which is why the state
    // is returned only when all of it passed.
    const bool readings = readingFromJson(object.value(GPU_TEMPERATURE), state.gpuTemperature) &&
                          readingFromJson(object.value(GPU_FAN_RPM), state.gpuFanRpm) &&
                          readingFromJson(object.value(CPU_TEMPERATURE), state.cpuTemperature) &&
                          readingFromJson(object.value(CPU_FAN_RPM), state.cpuFanRpm) &&
                          fanFromJson(object, QStringLiteral("gpu"), state.gpuFan) &&
                          fanFromJson(object, QStringLiteral("cpu"), state.cpuFan);
    return readings ? std::optional(state) : std::nullopt;
}

QString ControlState::humanLine() const {
    // The index is -1 for a mode that is no mode word, such as the empty one of a default state;
    // the mode is then shown as it stands.
    const qsizetype index = modeWords().indexOf(mode);
    QString line = (index >= 0 ? modeLabels()[index] : mode) + QStringLiteral(", ") +
                   unitText(QStringLiteral("GPU"), gpuTemperature, gpuFanRpm) +
                   QStringLiteral(", ") +
                   unitText(QStringLiteral("CPU"), cpuTemperature, cpuFanRpm);
    for (const auto& [unit, fan] :
         {std::pair{QStringLiteral("GPU"), &gpuFan}, std::pair{QStringLiteral("CPU"), &cpuFan}}) {
        // A fan on its slider, or one that says nothing, adds no text. On its curve without a
        // boost yet, the text ends before " at 43%".
        if (fan->follows != QLatin1String("curve"))
            continue;
        line += QStringLiteral(", %1 fan on its curve").arg(unit);
        if (fan->boost)
            line += QStringLiteral(" at %1%").arg(*fan->boost);
    }
    if (failsafeHoldsGMode)
        line += QStringLiteral(", fail-safe holds G mode");
    return line;
}
