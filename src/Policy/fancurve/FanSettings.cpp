// SPDX-License-Identifier: GPL-3.0-or-later
#include "FanSettings.h"

#include <algorithm>

namespace {

// Decimal digits from 0 to MAX, as the settings write them: nothing else, and few enough digits
// for any int.
std::optional<int> wholeNumberUpTo(const QString& text, int max) {
    // The length is tested before the conversion, so toInt() cannot overflow and the comparison
    // with max sees the real number. No lower bound is needed, since a minus sign is refused as a
    // non-digit.
    if (text.isEmpty() || text.size() > 9 ||
        !std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return std::nullopt;
    const int number = text.toInt();
    return number <= max ? std::optional<int>(number) : std::nullopt;
}

// Lets a parser fill in the reason and return nothing in one statement; reason may be null.
std::optional<int> refuse(QString* reason, const QString& why) {
    if (reason)
        *reason = why;
    return std::nullopt;
}

// The name for messages; fanUnitWord() gives the lower-case one for keys.
QString unitName(FanUnit unit) {
    return unit == FanUnit::GPU ? QStringLiteral("GPU") : QStringLiteral("CPU");
}

} // namespace

// This word is part of the stored keys, so changing it would leave values saved under the old keys
// unread.
QString fanUnitWord(FanUnit unit) {
    return unit == FanUnit::GPU ? QStringLiteral("gpu") : QStringLiteral("cpu");
}

// Compares with fanUnitWord() itself, so the two directions cannot drift apart.
std::optional<FanUnit> fanUnitFromWord(const QString& word) {
    for (const FanUnit unit : {FanUnit::GPU, FanUnit::CPU})
        if (word.compare(fanUnitWord(unit), Qt::CaseInsensitive) == 0)
            return unit;
    return std::nullopt;
}

const QString FanSettings::HYSTERESIS_KEY = QStringLiteral("app/fan/hysteresis");
const QString FanSettings::RESPONSE_KEY = QStringLiteral("app/fan/response");

QString FanSettings::followsKey(FanUnit unit) {
    return QStringLiteral("app/fan/%1/follows").arg(fanUnitWord(unit));
}

QString FanSettings::curveKey(FanUnit unit) {
    return QStringLiteral("app/fan/%1/curve").arg(fanUnitWord(unit));
}

QString fanFollowsWord(FanFollows follows) {
    return follows == FanFollows::Curve ? QStringLiteral("curve") : QStringLiteral("slider");
}

// The match is exact, unlike fanUnitFromWord(): "Curve" with a capital is refused.
std::optional<FanFollows> parseFanFollows(const QString& text, QString* reason) {
    for (const FanFollows follows : {FanFollows::Slider, FanFollows::Curve})
        if (text == fanFollowsWord(follows))
            return follows;
    if (reason)
        *reason = QStringLiteral("is neither slider nor curve");
    return std::nullopt;
}

// The reason starts with a verb because it follows the key and the value in the sentence that
// FanSettingsProblem describes.
std::optional<int> parseFanHysteresis(const QString& text, QString* reason) {
    if (const std::optional<int> degrees = wholeNumberUpTo(text, FanSettings::MAX_HYSTERESIS))
        return degrees;
    return refuse(reason, QStringLiteral("is not a whole number of °C from 0 to %1")
                              .arg(FanSettings::MAX_HYSTERESIS));
}

// 0 is valid and means no wait: FanCurveControl then lowers the boost at the first tick that is
// cool enough.
std::optional<int> parseFanResponse(const QString& text, QString* reason) {
    if (const std::optional<int> seconds = wholeNumberUpTo(text, FanSettings::MAX_RESPONSE))
        return seconds;
    return refuse(reason, QStringLiteral("is not a whole number of seconds from 0 to %1")
                              .arg(FanSettings::MAX_RESPONSE));
}

// Starts from the defaults and replaces only what parses, so one bad value does not affect the
// other keys, except that an unreadable curve also overrides its own fan's choice.
FanSettings FanSettings::read(const std::function<std::optional<QString>(const QString&)>& stored,
                              QList<FanSettingsProblem>* problems) {
    FanSettings settings;
    // The value of KEY through PARSE, or nothing, with the problem told when it was there.
    const auto take = [&](const QString& key, const auto& parse, const QString& instead) {
        const std::optional<QString> text = stored(key);
        QString reason;
        const auto value = text ? parse(*text, &reason) : std::nullopt;
        // An absent key has no text and so adds no problem. The list itself may be null.
        if (text && !value && problems)
            problems->append({key, *text, reason, instead});
        return value;
    };
    for (const FanUnit which : {FanUnit::GPU, FanUnit::CPU}) {
        FanUnitSettings& unit = settings.unit(which);
        const QString onSlider =
            QStringLiteral("the %1 fan follows its slider").arg(unitName(which));
        const auto follows = take(followsKey(which), parseFanFollows, onSlider);
        // Tells a curve that cannot be read from one that is absent. With "curve" stored as the
        // choice, an absent curve means following the default one, while a stored "40:20" puts the
        // fan on its slider.
        bool unreadable = false;
        const auto curve = take(
            curveKey(which),
            [&unreadable](const QString& text, QString* reason) {
                const auto curve = FanCurve::parse(text, reason);
                unreadable = !curve;
                // The reason can be written without a null check, because take() passes the
                // address of its own string.
                if (unreadable)
                    *reason = QStringLiteral("is not a fan curve (%1)").arg(*reason);
                return curve;
            },
            onSlider);
        if (curve)
            unit.curve = *curve;
        // A curve that was stored and cannot be read is never followed in its place.
        unit.follows = unreadable ? FanFollows::Slider : follows.value_or(FanFollows::Slider);
    }
    // The field still holds its default here, so it serves both as the value named in the problem
    // and as the fallback.
    settings.hysteresis =
        take(HYSTERESIS_KEY, parseFanHysteresis,
             QStringLiteral("the hysteresis stays %1 °C").arg(settings.hysteresis))
            .value_or(settings.hysteresis);
    settings.responseSeconds =
        take(RESPONSE_KEY, parseFanResponse,
             QStringLiteral("the response time stays %1 s").arg(settings.responseSeconds))
            .value_or(settings.responseSeconds);
    return settings;
}

// The counterpart of read(), which gets the same settings back from these pairs as long as both
// times and degrees are within their limits. Defaults are written too, and so is the curve of a
// fan on its slider, so that it is not lost.
QList<std::pair<QString, QString>> FanSettings::stored() const {
    QList<std::pair<QString, QString>> values;
    for (const FanUnit which : {FanUnit::GPU, FanUnit::CPU}) {
        values.append({followsKey(which), fanFollowsWord(unit(which).follows)});
        values.append({curveKey(which), unit(which).curve.text()});
    }
    values.append({HYSTERESIS_KEY, QString::number(hysteresis)});
    values.append({RESPONSE_KEY, QString::number(responseSeconds)});
    return values;
}
