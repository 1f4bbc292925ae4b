// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "FanSettings.h"

#include <QString>
#include <QStringList>
#include <optional>

// How a fan follows in Custom, as a client is told: "slider" or "curve" (empty: the program did
// not say, as one from before fan curves), the curve it keeps as FanCurve::text() writes it, and
// the boost in force in Custom (none outside Custom, or before its curve's first reading).
struct ControlFanState {
    QString follows;
    QString curve;
    std::optional<int> boost;
    bool operator==(const ControlFanState&) const = default;
};

// What the running program tells a client: its mode, the last readings (absent when the
// firmware gave none), whether the fail-safe holds G mode and how each fan follows. The same for
// the D-Bus interface, the Windows pipe and the command line.
struct ControlState {
    QString mode; // a mode word, see modeWords()
    std::optional<int> gpuTemperature;
    std::optional<int> gpuFanRpm;
    std::optional<int> cpuTemperature;
    std::optional<int> cpuFanRpm;
    bool failsafeHoldsGMode = false;
    ControlFanState gpuFan = {};
    ControlFanState cpuFan = {};

    bool operator==(const ControlState&) const = default;

    // One JSON object on one line, its keys in alphabetical order, absent readings and boosts as
    // null, a fan's keys only where it says what it follows:
    // {"cpu_fan_boost":30,"cpu_fan_curve":"40:20,60:40,75:80,85:120","cpu_fan_follows":"slider",
    //  "cpu_fan_rpm":2900,"cpu_temperature":null,"failsafe_holds_g_mode":false,
    //  "gpu_fan_boost":null,...,"gpu_temperature":61,"mode":"g-mode"}
    QByteArray toJson() const;
    // The object toJson() makes; nothing when the text is not one. A fan's keys may be absent
    // (a program from before fan curves), but not of another form.
    static std::optional<ControlState> fromJson(const QByteArray& json);
    // For a person: "G mode, GPU 61°C 3400 RPM, CPU n/a 2900 RPM", and for a fan on its curve
    // ", GPU fan on its curve at 43%".
    QString humanLine() const;
};

// The words that name the modes outside the program: the command line's, the D-Bus interface's
// and the pipe's. "balanced", "g-mode", "custom".
const QStringList& modeWords();
// The mode word for what a person or a script wrote: a mode word or the window's name of the
// mode ("Balanced", "G mode", "Custom"), in any letter case; nothing for anything else.
std::optional<QString> modeWordFor(const QString& written);
// The one answer, on the command line and over D-Bus, to a word that names no mode:
// unknown mode "turbo": use balanced, g-mode or custom
QString unknownModeMessage(const QString& written);

// What a fan follows, as a client writes it: "slider" or "curve".
bool isFanFollowsWord(const QString& word);
// A curve's text as the program tells it: one FanCurve::parse takes.
bool isFanCurveText(const QString& text);

// A client's fan curve request: the fan ("gpu" or "cpu") and its curve as FanCurve::parse takes
// it, or "off" for its slider again.
struct FanCurveRequest {
    FanUnit unit;
    std::optional<FanCurve> curve; // none: the slider
};
// The request those words make; nothing with the reason in ERROR when they make none:
// unknown fan "gpu2": use gpu or cpu
// not a fan curve "40:20": it has 1 point; a curve has 2 to 8
std::optional<FanCurveRequest> fanCurveRequestFrom(const QString& fan, const QString& curve,
                                                   QString& error);
