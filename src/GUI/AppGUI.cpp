// SPDX-License-Identifier: GPL-3.0-or-later
#include "AppGUI.h"

#include "AppColors.h"
#include "Dialogs.h"
#include "FanCurveEditor.h"
#include "FanCurveWindow.h"
#include "QRadioButtonSet.h"
#include "Resources.h"
#include "ThermalPolicy.h"
#include "ThermalUnitWidget.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalBlocker>
#include <array>
#include <cmath>

namespace {

// The mode switch's options: the window's labels, the modes' names as values.
QList<QRadioButtonSet::Option> modeOptions() {
    QList<QRadioButtonSet::Option> options;
    for (const ThermalMode mode : THERMAL_MODES)
        options.append({modeLabel(mode), modeName(mode)});
    return options;
}

QComboBox* thresholdBox(std::pair<int, int> range, const QString& toolTip) {
    auto* box = new QComboBox;
    for (int temp = range.first; temp <= range.second; ++temp)
        box->addItem(QString::number(temp));
    box->setToolTip(toolTip);
    return box;
}

// A threshold from a combo box's text: only plain decimal digits count.
std::optional<int> thresholdFromText(const QString& text) {
    if (text.isEmpty())
        return std::nullopt;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    }
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

std::size_t indexOf(FanUnit unit) {
    return static_cast<std::size_t>(unit);
}

std::size_t fanIdxOf(FanUnit unit) {
    return unit == FanUnit::GPU ? DOVOThermal::GPUFanIdx : DOVOThermal::CPUFanIdx;
}

constexpr std::array<FanUnit, 2> UNITS = {FanUnit::GPU, FanUnit::CPU};

void showIndicator(QLabel& indicator, const Failsafe::Indicator& state) {
    using State = Failsafe::Indicator::State;
    const Colors colour = state.state == State::Off      ? Colors::DARK_GREY
                          : state.state == State::Normal ? Colors::GREEN
                          : state.state == State::High   ? Colors::YELLOW
                                                         : Colors::RED;
    QString toolTip = QStringLiteral("Normal");
    if (state.lastHighWall) {
        const auto seconds = static_cast<qint64>(std::floor(*state.lastHighWall));
        toolTip =
            QStringLiteral("Last high temp at ") +
            QDateTime::fromSecsSinceEpoch(seconds).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    indicator.setStyleSheet(
        QStringLiteral("QLabel { min-height: 14px; min-width: 14px; max-height: 14px; "
                       "max-width: 14px; border: 1px solid %1; border-radius: 7px; "
                       "background: %2; }")
            .arg(value(Colors::GREY), value(colour)));
    indicator.setToolTip(toolTip);
}

} // namespace

ORVANE_GUI::ORVANE_GUI(ThermalPolicy& policy, Host host)
    : QWidget(nullptr), _policy(policy), _host(std::move(host)) {
    setFixedSize(600, 0);
    setWindowFlags(Qt::Window | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setWindowIcon(programIcon());
    // The About box is mouseReleaseEvent.
    setObjectName(QStringLiteral("QMainWindow"));
    setWindowTitle(APP_NAME);

    _thermalGPU = new ThermalUnitWidget(
        this, _policy.unitName(DOVOThermal::GPUFanIdx).value_or(QStringLiteral("GPU")), {0, 95},
        GPU_COLOR_LIMITS, {0, 5500}, {PolicySettings::BOOST_MAX, 20});
    _thermalCPU = new ThermalUnitWidget(
        this, _policy.unitName(DOVOThermal::CPUFanIdx).value_or(QStringLiteral("CPU")), {0, 110},
        CPU_COLOR_LIMITS, {0, 5500}, {PolicySettings::BOOST_MAX, 20});
    auto* lTherm = new QHBoxLayout;
    lTherm->addWidget(_thermalGPU);
    lTherm->addWidget(_thermalCPU);

    _modeSwitch = new QRadioButtonSet(nullptr, QString(), modeOptions());
    if (const auto why = _policy.unavailable(ThermalMode::Custom))
        _modeSwitch->setOptionDisabled(modeName(ThermalMode::Custom), *why);
    _firmwareNow = new QLabel;
    _firmwareNow->hide();

    failsafeIndicator = new QLabel;
    _limitTempGPU = thresholdBox(Failsafe::GPU_TEMP_RANGE, QStringLiteral("Threshold GPU temp"));
    _limitTempCPU = thresholdBox(Failsafe::CPU_TEMP_RANGE, QStringLiteral("Threshold CPU temp"));
    _failsafeCB = new QCheckBox(QStringLiteral("Fail-safe"));
    _failsafeCB->setToolTip(QStringLiteral("Switch to G-mode (fans on max) when GPU temp reaches "
                                           "%1°C or CPU reaches %2°C")
                                .arg(Failsafe::DEFAULT_GPU_TEMP)
                                .arg(Failsafe::DEFAULT_CPU_TEMP));

    auto* failsafeBox = new QHBoxLayout;
    failsafeBox->addWidget(_failsafeCB);
    failsafeBox->addWidget(_limitTempGPU);
    failsafeBox->addWidget(_limitTempCPU);
    failsafeBox->addWidget(failsafeIndicator);

    auto* modeBox = new QHBoxLayout;
    modeBox->addWidget(_modeSwitch, 0, Qt::AlignLeft);
    modeBox->addWidget(new QWidget, 0, Qt::AlignRight);
    modeBox->addLayout(failsafeBox);
    if (_host.showHistory) {
        auto* history = new QPushButton(QStringLiteral("History…"));
        history->setToolTip(QStringLiteral("Temperatures, fan speeds and modes of the last minutes "
                                           "and hours"));
        connect(history, &QPushButton::clicked, this, [this] { _host.showHistory(); });
        modeBox->addWidget(history);
    }

    auto* mainLayout = new QVBoxLayout(this);
    mainLayout->addLayout(lTherm);
    mainLayout->addLayout(modeBox);
    mainLayout->addWidget(_firmwareNow);
    mainLayout->setAlignment(Qt::AlignTop);
    mainLayout->setContentsMargins(10, 0, 10, 0);

    // What the policy holds now, before any control is connected: showing it asks nothing.
    showState();
    showReadings(_policy.readings());

    _modeSwitch->setOnChange([this](const QString& name) {
        if (const auto mode = modeNamed(name))
            _policy.choose(*mode, ThermalPolicy::Origin::Click);
    });
    _thermalGPU->speedSliderChanged([this] { onSlidersSettled(); });
    _thermalCPU->speedSliderChanged([this] { onSlidersSettled(); });
    _thermalGPU->curveClicked([this] { openCurve(FanUnit::GPU); });
    _thermalCPU->curveClicked([this] { openCurve(FanUnit::CPU); });
    connect(_limitTempGPU, &QComboBox::currentIndexChanged, this, &ORVANE_GUI::onLimitGPUChange);
    connect(_limitTempCPU, &QComboBox::currentIndexChanged, this, &ORVANE_GUI::onLimitCPUChange);
    connect(_failsafeCB, &QCheckBox::toggled, this, [this](bool on) { _policy.setFailsafeOn(on); });

    connect(&_policy, &ThermalPolicy::changed, this, &ORVANE_GUI::showState);
    connect(&_policy, &ThermalPolicy::ticked, this, &ORVANE_GUI::showReadings);
}

void ORVANE_GUI::showState() {
    _modeSwitch->setChecked(modeName(_policy.mode()));
    const bool custom = _policy.mode() == ThermalMode::Custom;
    _thermalGPU->setSpeedDisabled(!custom);
    _thermalCPU->setSpeedDisabled(!custom);
    const std::pair boosts{_policy.gpuBoost(), _policy.cpuBoost()};
    if (boosts != _boostsShown) {
        _boostsShown = boosts;
        _thermalGPU->showSpeed(boosts.first);
        _thermalCPU->showSpeed(boosts.second);
    }
    for (const FanUnit unit : UNITS) {
        (unit == FanUnit::GPU ? _thermalGPU : _thermalCPU)
            ->setFollowsCurve(_policy.fanSettings().unit(unit).follows == FanFollows::Curve);
        showCurve(unit);
    }
    const Failsafe& failsafe = _policy.failsafe();
    {
        const QSignalBlocker gpu(_limitTempGPU), cpu(_limitTempCPU), on(_failsafeCB);
        _limitTempGPU->setCurrentText(QString::number(failsafe.gpuThreshold()));
        _limitTempCPU->setCurrentText(QString::number(failsafe.cpuThreshold()));
        _failsafeCB->setChecked(failsafe.on());
    }
    showIndicator(*failsafeIndicator, failsafe.indicator());
    const auto& now = _policy.firmwareNow();
    _firmwareNow->setVisible(now.has_value());
    if (now)
        _firmwareNow->setText(
            QStringLiteral("The firmware now: %1 (changed by another program)").arg(*now));
}

void ORVANE_GUI::showReadings(const Readings& readings) {
    // An absent reading leaves the panel's last one.
    if (readings.gpuTemp)
        _thermalGPU->setTemp(*readings.gpuTemp);
    if (readings.gpuRpm)
        _thermalGPU->setFanRPM(*readings.gpuRpm);
    if (readings.cpuTemp)
        _thermalCPU->setTemp(*readings.cpuTemp);
    if (readings.cpuRpm)
        _thermalCPU->setFanRPM(*readings.cpuRpm);
    for (const FanUnit unit : UNITS)
        showOperatingPoint(unit, readings);
}

void ORVANE_GUI::showCurve(FanUnit unit) {
    FanCurveWindow* window = _curveWindows[indexOf(unit)];
    if (!window)
        return;
    const FanUnitSettings& fan = _policy.fanSettings().unit(unit);
    window->showFollows(fan.follows == FanFollows::Curve);
    auto& shown = _curvesShown[indexOf(unit)];
    if (shown != fan.curve) {
        shown = fan.curve;
        window->editor()->setCurve(fan.curve);
    }
    const Failsafe& failsafe = _policy.failsafe();
    window->editor()->setFailsafeThreshold(
        failsafe.on() ? std::optional(unit == FanUnit::GPU ? failsafe.gpuThreshold()
                                                           : failsafe.cpuThreshold())
                      : std::nullopt);
}

void ORVANE_GUI::showOperatingPoint(FanUnit unit, const Readings& readings) {
    FanCurveWindow* window = _curveWindows[indexOf(unit)];
    if (!window)
        return;
    // Outside Custom the firmware's mode sets the fans, not a boost of the program's.
    window->editor()->setOperatingPoint(
        unit == FanUnit::GPU ? readings.gpuTemp : readings.cpuTemp,
        _policy.mode() == ThermalMode::Custom ? _policy.boostInForce(unit) : std::nullopt);
    if (_host.recentOperatingPoints)
        window->editor()->setCloud(_host.recentOperatingPoints(unit));
}

void ORVANE_GUI::openCurve(FanUnit unit) {
    auto& window = _curveWindows[indexOf(unit)];
    if (!window) {
        const QString name =
            _policy.unitName(fanIdxOf(unit))
                .value_or(unit == FanUnit::GPU ? QStringLiteral("GPU") : QStringLiteral("CPU"));
        window = new FanCurveWindow(name, this);
        _curvesShown[indexOf(unit)].reset();
        connect(window, &FanCurveWindow::followsToggled, this, [this, unit](bool follows) {
            _policy.setFanCurve(unit,
                                follows ? std::optional(_policy.fanSettings().unit(unit).curve)
                                        : std::nullopt,
                                ThermalPolicy::Origin::Click);
        });
        connect(window, &FanCurveWindow::curveEdited, this, [this, unit](const FanCurve& curve) {
            // The editor shows it already.
            _curvesShown[indexOf(unit)] = curve;
            _policy.setFanCurve(unit, curve, ThermalPolicy::Origin::Click);
        });
        showCurve(unit);
        showOperatingPoint(unit, _policy.readings());
    }
    window->show();
    window->raise();
    window->activateWindow();
}

void ORVANE_GUI::onLimitGPUChange() {
    if (const auto threshold = thresholdFromText(_limitTempGPU->currentText()))
        _policy.setGpuThreshold(*threshold);
}

void ORVANE_GUI::onLimitCPUChange() {
    if (const auto threshold = thresholdFromText(_limitTempCPU->currentText()))
        _policy.setCpuThreshold(*threshold);
}

void ORVANE_GUI::onSlidersSettled() {
    // Each panel's settled slider gives both boosts, as the firmware takes them together.
    _boostsShown = {_thermalGPU->getSpeedSlider(), _thermalCPU->getSpeedSlider()};
    _policy.setBoosts(_boostsShown.first, _boostsShown.second);
}

void ORVANE_GUI::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::RightButton)
        return;
    alert(QStringLiteral("About"), APP_NAME + QStringLiteral(" v") + APP_VERSION,
          QMessageBox::Information, APP_DESCRIPTION + QLatin1Char('\n') + APP_URL);
}

void ORVANE_GUI::closeEvent(QCloseEvent* event) {
    // The window never closes: it either goes to the tray or the process ends.
    event->ignore();

    PolicySettings& settings = _policy.settings();
    bool minimize = false;
    if (const auto stored = settings.closeChoice()) {
        minimize = *stored;
    } else {
        const auto [exitPressed, dontAskAgain] = confirm(
            QStringLiteral("Exit"), QStringLiteral("Do you want to exit or minimize to tray?"),
            std::pair{QStringLiteral("Exit"), QStringLiteral("Minimize")}, true);
        minimize = !exitPressed;
        if (dontAskAgain)
            settings.setCloseChoice(minimize);
    }

    if (minimize)
        minimizeToTray();
    else
        _host.exit();
}

void ORVANE_GUI::minimizeToTray() {
    if (_host.trayShowsIcon())
        hide();
    else
        showMinimized();
}
