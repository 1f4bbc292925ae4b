// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "FanCurve.h"
#include "FanSettings.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <array>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

class FanCurveWindow;
class QCheckBox;
class QComboBox;
class QLabel;
class QRadioButtonSet;
class ThermalPolicy;
class ThermalUnitWidget;
struct Readings;

// The main window, a view of the thermal policy: both unit panels, the mode switch and the
// fail-safe row. Each control asks the policy, and the window shows what the policy tells; it
// holds no state of its own. Made the first time it is shown; it lives until the process ends.
class ORVANE_GUI : public QWidget {
    Q_OBJECT

public:
    static inline const QString APP_NAME = QStringLiteral("Orvane");
    // project(VERSION), as the packages and the Windows version information carry it.
    static inline const QString APP_VERSION = QStringLiteral(ORVANE_VERSION);
    static inline const QString APP_DESCRIPTION =
        QStringLiteral("Thermal control for DOVO gaming laptops: temperatures, fan boost, "
                       "thermal modes and a fail-safe that forces G mode when it gets hot.");
    // Also the settings store's organization, so it stays a plain name that makes a clean
    // directory or registry key.
    static inline const QString APP_URL = QStringLiteral("orvane.app");
    static constexpr std::pair<int, int> GPU_COLOR_LIMITS{72, 85};
    static constexpr std::pair<int, int> CPU_COLOR_LIMITS{85, 95};

    // What the window asks of the program around it: whether a tray shows the icon (closing
    // then hides the window there), the user's Exit, the history view, and where a fan has run
    // of late (temperature, boost in force) for its curve editor's cloud.
    struct Host {
        std::function<bool()> trayShowsIcon;
        std::function<void()> exit;
        std::function<void()> showHistory = {};
        std::function<std::vector<FanCurve::Point>(FanUnit)> recentOperatingPoints = {};
    };
    ORVANE_GUI(ThermalPolicy& policy, Host host);

    // Hides the window to the tray; while no tray shows the icon it is minimized to the task
    // bar instead, so that the program stays reachable.
    void minimizeToTray();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    friend class WindowTestAccess;

    // What the policy tells.
    void showState();
    void showReadings(const Readings& readings);
    void showCurve(FanUnit unit);
    void showOperatingPoint(FanUnit unit, const Readings& readings);
    // The unit's curve window, made now if it is not open.
    void openCurve(FanUnit unit);
    // The controls' requests.
    void onLimitGPUChange();
    void onLimitCPUChange();
    void onSlidersSettled();

    ThermalPolicy& _policy;
    Host _host;
    ThermalUnitWidget* _thermalGPU = nullptr;
    ThermalUnitWidget* _thermalCPU = nullptr;
    QRadioButtonSet* _modeSwitch = nullptr;
    QLabel* failsafeIndicator = nullptr;
    QComboBox* _limitTempGPU = nullptr;
    QComboBox* _limitTempCPU = nullptr;
    QCheckBox* _failsafeCB = nullptr;
    QLabel* _firmwareNow = nullptr; // what another program left the firmware in
    // The boosts the sliders last showed of the policy's or gave it: a slider moves for the
    // policy only when its boost changed elsewhere (Restore Default), never under the user's
    // hand.
    std::pair<int, int> _boostsShown{-1, -1};
    // Each unit's curve window while open, and the policy's curve it last showed: the editor is
    // given the curve only when that changed, never in the middle of the user's edit.
    std::array<QPointer<FanCurveWindow>, 2> _curveWindows;
    std::array<std::optional<FanCurve>, 2> _curvesShown;
};
