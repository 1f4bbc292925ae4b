// SPDX-License-Identifier: GPL-3.0-or-later
#include "ThermalUnitWidget.h"

#include "AppColors.h"
#include "QGauge.h"
#include "SelectableLabel.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>
#include <algorithm>
#include <utility>

namespace {

// Assembles the controls of one unit and moves data two ways. Readings come in through the
// setters, which drop repeats, then update a clamped bar and an unclamped label. Slider moves go
// out through a restartable single-shot timer that ends in the stored callback; that callback
// carries no value, so its receiver has to read the slider. Whether the slider is enabled depends
// on two remembered flags, combined in one place.
const QString TEMPERATURE_UNIT = QStringLiteral(" \u00B0C");
const QString FAN_UNIT = QStringLiteral(" RPM");

// (a + b) / 2 rounded down, also for negative sums.
int midpoint(int a, int b) {
    // For 0 and 25 this gives 12. For -3 and 0 it gives -((3 + 1) / 2) = -2, where plain integer
    // division would round towards zero and give -1.
    const int sum = a + b;
    return sum >= 0 ? sum / 2 : -((-sum + 1) / 2);
}

} // namespace

ThermalUnitWidget::ThermalUnitWidget(QWidget* parent, const QString& title,
                                     std::pair<int, int> tempMinMax,
                                     std::optional<std::pair<int, int>> tempColorLimits,
                                     std::pair<int, int> fanMinMax,
                                     std::pair<int, int> sliderMaxAndTick)
    : QWidget(parent) {
    _title = new SelectableLabel(title);
    _title->setToolTip(QStringLiteral("Triple left-click and Crtl+C to copy"));

    std::tie(_tempBar, _tempBarLabel) = _makeGaugeWithLabel(tempMinMax, tempColorLimits);
    std::tie(_fanBar, _fanBarLabel) = _makeGaugeWithLabel(fanMinMax);

    _speedSlider = new QSlider(Qt::Horizontal, this);
    _speedSlider->setMaximum(sliderMaxAndTick.first);
    _speedSlider->setTickInterval(sliderMaxAndTick.second);
    _speedSlider->setTickPosition(QSlider::TicksBelow);
    _speedSliderLabel = new QLabel(QStringLiteral("Fan Speed"));
    _curveButton = new QPushButton(QStringLiteral("Curve"));
    _curveButton->setObjectName(QStringLiteral("curve"));
    _curveButton->setToolTip(QStringLiteral("The fan's boost by temperature"));

    _speedSliderDebounce = new QTimer(this);
    _speedSliderDebounce->setInterval(SPEED_SLIDER_SETTLE_MS);
    _speedSliderDebounce->setSingleShot(true);
    connect(_speedSliderDebounce, &QTimer::timeout, this, &ThermalUnitWidget::_onSpeedSliderChange);
    // Each change restarts the full delay, so a drag ends in a single callback.
    connect(_speedSlider, &QSlider::valueChanged, _speedSliderDebounce,
            qOverload<>(&QTimer::start));

    auto* grid = new QGridLayout;
    // Titles of up to nine characters are centred over both columns; from ten on they align left.
    grid->addWidget(_title, 0, 0, 1, 2, title.size() < 10 ? Qt::AlignCenter : Qt::AlignLeft);
    grid->addWidget(_tempBar, 1, 0, Qt::AlignTop);
    grid->addWidget(_tempBarLabel, 1, 1, Qt::AlignLeft);
    grid->addWidget(_fanBar, 2, 0, Qt::AlignTop);
    grid->addWidget(_fanBarLabel, 2, 1, Qt::AlignLeft);
    grid->addWidget(_speedSlider, 3, 0, Qt::AlignTop);
    grid->addWidget(_speedSliderLabel, 3, 1, Qt::AlignLeft);
    grid->addWidget(_curveButton, 3, 2, Qt::AlignLeft);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 0);
    // Installing the layout makes this widget the parent of the gauges, labels and button created
    // without one, so they are destroyed with it.
    setLayout(grid);
}

std::pair<QGauge*, QLabel*>
ThermalUnitWidget::_makeGaugeWithLabel(std::pair<int, int> minMax,
                                       std::optional<std::pair<int, int>> colorLimits) {
    auto* gauge = new QGauge;
    gauge->setTextVisible(false);
    gauge->setMinimum(minMax.first);
    gauge->setMaximum(minMax.second);
    if (colorLimits) {
        QGauge::ColorScheme scheme;
        // The order matters, because the gauge walks the limits as inserted. With limits (60, 80)
        // and a range of 0..100, 59 is green, 60 yellow and 80 red; 100 stays red as the last
        // entry's colour.
        scheme.insert(colorLimits->first, value(Colors::GREEN));
        scheme.insert(colorLimits->second, value(Colors::YELLOW));
        scheme.insert(minMax.second, value(Colors::RED));
        gauge->setColorScheme(scheme);
    }
    // The label shows the reading itself; only the bar is pinned to its range.
    return {gauge, new QLabel};
}

void ThermalUnitWidget::setTemp(int temp) {
    // Stores the new reading and compares the old one in a single step. The optional starts empty
    // and so equals no number, which lets a first reading of 0 through.
    if (std::exchange(_shownTemp, temp) == temp)
        return;
    _tempBar->setValue(temp);
    _tempBarLabel->setText(QString::number(temp) + TEMPERATURE_UNIT);
}

int ThermalUnitWidget::getTemp() const {
    // Reads the bar, not the stored reading: after 120 on a 0..100 gauge this returns 100, while
    // the label says 120.
    return _tempBar->value();
}

void ThermalUnitWidget::setFanRPM(int rpm) {
    if (std::exchange(_shownRpm, rpm) == rpm)
        return;
    _fanBar->setValue(rpm);
    _fanBarLabel->setText(QString::number(rpm) + FAN_UNIT);
}

void ThermalUnitWidget::speedSliderChanged(std::function<void()> callback) {
    _speedSliderCallback = std::move(callback);
}

void ThermalUnitWidget::setSpeedDisabled(bool disabled) {
    // Remembered separately from the curve flag, so that ending curve mode does not enable a
    // slider the caller has disabled. The button ignores curve mode and stays usable during it.
    _speedDisabled = disabled;
    _speedSlider->setDisabled(disabled || _followsCurve);
    _curveButton->setDisabled(disabled);
}

void ThermalUnitWidget::curveClicked(std::function<void()> callback) {
    // Each call adds another connection, so earlier callbacks keep running; the slider's callback,
    // by contrast, is replaced.
    connect(_curveButton, &QPushButton::clicked, this, std::move(callback));
}

void ThermalUnitWidget::setFollowsCurve(bool follows) {
    _followsCurve = follows;
    // Reapplies the remembered state, now combined with the new flag.
    setSpeedDisabled(_speedDisabled);
}

int ThermalUnitWidget::getSpeedSlider() const {
    return _speedSlider->value();
}

void ThermalUnitWidget::setSpeedSlider(std::optional<int> value) {
    const int low = _speedSlider->minimum();
    const int high = _speedSlider->maximum();
    // On a 0..25 slider, no value gives 12 and 40 gives 25. If the position changes, the settle
    // timer starts as it does for a user's move.
    _speedSlider->setValue(std::clamp(value.value_or(midpoint(low, high)), low, high));
}

void ThermalUnitWidget::showSpeed(int value) {
    // Blocks valueChanged until the function returns, so the timer is not started. The handle
    // still moves, as the slider's own update does not depend on that signal.
    const QSignalBlocker quiet(_speedSlider);
    setSpeedSlider(value);
}

void ThermalUnitWidget::_onSpeedSliderChange() {
    // Calling an empty std::function would throw, and the slider can settle before a callback has
    // been set.
    if (_speedSliderCallback)
        _speedSliderCallback();
}
