// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>
#include <functional>
#include <optional>
#include <utility>

class QGauge;
class QLabel;
class QSlider;
class QTimer;

// One cooled unit: its name, a temperature gauge coloured by band, a fan gauge and the fan
// boost slider, whose moves are reported once the slider has been still for 500 ms. The gauges'
// bars are pinned to their ranges; their labels show the readings themselves.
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
    void setSpeedDisabled(bool disabled);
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
    std::function<void()> _speedSliderCallback;
    QTimer* _speedSliderDebounce = nullptr;
};
