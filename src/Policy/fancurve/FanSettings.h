// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "FanCurve.h"

#include <QList>
#include <QString>
#include <functional>
#include <optional>
#include <utility>

// The two fans by the word that the stored keys and the command line name them by.
enum class FanUnit { GPU, CPU };
QString fanUnitWord(FanUnit unit); // "gpu", "cpu"
// The unit a word names, in any letter case; nothing for any other word.
std::optional<FanUnit> fanUnitFromWord(const QString& word);

// In Custom, what sets a fan's boost: its slider (the default) or its curve.
enum class FanFollows { Slider, Curve };

// How one fan follows in Custom, and the curve it keeps for when it follows one.
struct FanUnitSettings {
    FanFollows follows = FanFollows::Slider;
    FanCurve curve = FanCurve::defaultCurve();
    bool operator==(const FanUnitSettings&) const = default;
};

// A stored value that could not be used: "Stored {key} {value} {problem}: {instead}", the value
// shown as the caller shows stored values.
struct FanSettingsProblem {
    QString key;
    QString value;
    QString problem; // e.g. "is not a fan curve (it has 1 point; a curve has 2 to 8)"
    QString instead; // e.g. "the GPU fan follows its slider"
};

// The fans' stored values as plain text: each unit's "app/fan/UNIT/follows" ("slider" or
// "curve") and "app/fan/UNIT/curve" (FanCurve::text()), and the curves' shared
// "app/fan/hysteresis" (whole °C, 0 to 10) and "app/fan/response" (whole seconds, 0 to 30).
// Default-constructed, as Restore Default leaves them: both fans on their sliders with the
// default curve, 3 °C and 5 s.
struct FanSettings {
    static constexpr int MAX_HYSTERESIS = 10;
    static constexpr int MAX_RESPONSE = 30;
    static QString followsKey(FanUnit unit);
    static QString curveKey(FanUnit unit);
    static const QString HYSTERESIS_KEY;
    static const QString RESPONSE_KEY;

    FanUnitSettings gpu = {};
    FanUnitSettings cpu = {};
    int hysteresis = 3;      // °C
    int responseSeconds = 5; // s

    FanUnitSettings& unit(FanUnit which) { return which == FanUnit::GPU ? gpu : cpu; }
    const FanUnitSettings& unit(FanUnit which) const { return which == FanUnit::GPU ? gpu : cpu; }

    // The settings from STORED (a key's plain text, none when absent). An absent key keeps its
    // default quietly; a value that breaks its rule keeps the default and adds one problem: a
    // curve that cannot be read leaves its fan on the slider, whatever it follows.
    static FanSettings read(const std::function<std::optional<QString>(const QString&)>& stored,
                            QList<FanSettingsProblem>* problems);
    // Every key with its text, in the order they are written.
    QList<std::pair<QString, QString>> stored() const;

    bool operator==(const FanSettings&) const = default;
};

// Each value's rule; nothing when TEXT breaks it, with REASON saying why.
std::optional<FanFollows> parseFanFollows(const QString& text, QString* reason = nullptr);
QString fanFollowsWord(FanFollows follows); // "slider", "curve"
std::optional<int> parseFanHysteresis(const QString& text, QString* reason = nullptr);
std::optional<int> parseFanResponse(const QString& text, QString* reason = nullptr);
