// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// What the running program tells a client: its mode, the last readings (absent when the
// firmware gave none) and whether the fail-safe holds G mode. The same for the D-Bus interface,
// the Windows pipe and the command line.
struct ControlState {
    QString mode; // a mode word, see modeWords()
    std::optional<int> gpuTemperature;
    std::optional<int> gpuFanRpm;
    std::optional<int> cpuTemperature;
    std::optional<int> cpuFanRpm;
    bool failsafeHoldsGMode = false;

    bool operator==(const ControlState&) const = default;

    // One JSON object on one line, its keys in alphabetical order, absent readings as null:
    // {"cpu_fan_rpm":2900,"cpu_temperature":null,"failsafe_holds_g_mode":false,
    //  "gpu_fan_rpm":3400,"gpu_temperature":61,"mode":"g-mode"}
    QByteArray toJson() const;
    // The object toJson() makes; nothing when the text is not one.
    static std::optional<ControlState> fromJson(const QByteArray& json);
    // For a person: "G mode, GPU 61°C 3400 RPM, CPU n/a 2900 RPM".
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
