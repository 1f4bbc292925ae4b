// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>
#include <functional>
#include <optional>
#include <utility>

class QGauge;
class QLabel;
class QPushButton;
class QSlider;
class QTimer;

// One cooled unit: its name, a temperature gauge coloured by band, a fan gauge and the fan
// boost slider, whose moves are reported once the slider has been still for 500 ms, with
// "Curve" beside it for the fan's curve. The gauges' bars are pinned to their ranges; their
// labels show the readings themselves.
class ThermalUnitWidget : public QWidget {
public:
    ThermalUnitWidget(QWidget* parent, const QString& title, std::pair<int, int> tempMinMax,
                      std::optional<std::pair<int, int>> tempColorLimits,
                      std::pair<int, int> fanMinMax, std::pair<int, int> sliderMaxAndTick);

    void setTemp(int temp);
    // The temperature gauge's value, pinned to its range; -1 before the first reading.
    int getTemp() const;
    void setFanRPM(int rpm);
    void speedSliderChanged(std::function<void()> callback);
    // Both the slider and "Curve" (in Custom only, as the boosts are Custom's).
    void setSpeedDisabled(bool disabled);
    // "Curve" clicked: the caller opens the fan's curve.
    void curveClicked(std::function<void()> callback);
    // The fan follows its curve: the slider has no say then.
    void setFollowsCurve(bool follows);
    int getSpeedSlider() const;
    // No value: the middle of the slider's range. Pinned to the range.
    void setSpeedSlider(std::optional<int> value = std::nullopt);
    // A boost chosen elsewhere: the slider shows it, pinned to its range, and no settle delay
    // starts, so the callback does not hand it back.
    void showSpeed(int value);

    static constexpr int SPEED_SLIDER_SETTLE_MS = 500;

private:
    static std::pair<QGauge*, QLabel*>
    _makeGaugeWithLabel(std::pair<int, int> minMax,
                        std::optional<std::pair<int, int>> colorLimits = std::nullopt);
    void _onSpeedSliderChange();

    QLabel* _title = nullptr;
    QGauge* _tempBar = nullptr;
    QLabel* _tempBarLabel = nullptr;
    QGauge* _fanBar = nullptr;
    QLabel* _fanBarLabel = nullptr;
    // The readings shown, as given: each tick gives them again, and a steady one then costs a
    // comparison, not a new text.
    std::optional<int> _shownTemp, _shownRpm;
    QSlider* _speedSlider = nullptr;
    QLabel* _speedSliderLabel = nullptr;
    QPushButton* _curveButton = nullptr;
    bool _speedDisabled = false;
    bool _followsCurve = false;
    std::function<void()> _speedSliderCallback;
    QTimer* _speedSliderDebounce = nullptr;
};
