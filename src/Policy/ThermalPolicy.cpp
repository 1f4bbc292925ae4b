// SPDX-License-Identifier: GPL-3.0-or-later
#include "ThermalPolicy.h"

#include "DOVOThermal.h"
#include "Diagnostics.h"
#include "PolicyFans.h"

#include <exception>
#include <utility>

namespace {

QString okOrFail(bool ok) {
    return ok ? QStringLiteral("ok") : QStringLiteral("fail");
}

// A temperature as read, not as a gauge pins it; "n/a" for none.
QString degrees(std::optional<int> reading) {
    return reading ? QString::number(*reading) + QStringLiteral("°C") : QStringLiteral("n/a");
}

QString readingText(std::optional<int> value) {
    return value ? QString::number(*value) : QStringLiteral("n/a");
}

// A platform error while reading counts as no reading: the fail-safe must still run then.
template <typename Read> std::optional<int> reading(Read read) {
    try {
        return read();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

QString sourceName(bool onBattery) {
    return onBattery ? QStringLiteral("battery") : QStringLiteral("charger");
}

} // namespace

ThermalPolicy::ThermalPolicy(DOVOThermal& dovo, const QString& organization,
                             const QString& application, FailsafeClock clock)
    : _dovo(dovo), _clock(std::move(clock)),
      _settings(organization, application,
                {.print = [this](const QString& line) { print(line); },
                 .notify = [this](const PolicyNotice& notice) { notify(notice); }}) {
    _timer.setInterval(TICK_MS);
    connect(&_timer, &QTimer::timeout, this, &ThermalPolicy::tick);
}

void ThermalPolicy::announce() {
    _settings.announce();
    if (const auto& gap = _dovo.watchGap()) {
        // The discovery printed the channels; this says it to whoever never reads the output,
        // and stays until dismissed.
        notify(
            {{QStringLiteral("Fan pairing incomplete"),
              QStringLiteral("The fail-safe cannot watch ") + QString::fromStdString(gap->units)},
             true});
    }
    if (const auto& guess = _dovo.pairingGuess()) {
        notify({{QStringLiteral("Fan pairing guessed"),
                 QStringLiteral("No label says which unit ") + QString::fromStdString(*guess) +
                     QStringLiteral(" belongs to: the fail-safe holds every unlabelled sensor "
                                    "against the lower threshold")},
                true});
    }
}

void ThermalPolicy::start() {
    if (const auto why = unavailable(ThermalMode::Custom))
        print(*why);
    // Balanced first, whatever is stored: the stored mode follows as a change from it.
    _mode = ThermalMode::Balanced;
    apply();
    if (_stopped)
        return;
    emit modeSelected(_mode, Cause::Start);
    load(Cause::Start);
    if (_stopped)
        return;
    tick();
    _timer.start();
}

void ThermalPolicy::stop() {
    _stopped = true;
    _timer.stop();
}

std::optional<QString> ThermalPolicy::unavailable(ThermalMode mode) const {
    const auto& shortfall = _dovo.customShortfall();
    if (mode != ThermalMode::Custom || !shortfall)
        return std::nullopt;
    return QStringLiteral("Custom is not available: ") + QString::fromStdString(*shortfall);
}

std::optional<QString> ThermalPolicy::unitName(std::size_t fanIdx) const {
    try {
        if (const auto name = _dovo.getHardwareName(fanIdx); name && !name->empty())
            return QString::fromStdString(*name);
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

std::size_t ThermalPolicy::fanCount() const {
    return _dovo.fanIds().size();
}

void ThermalPolicy::choose(ThermalMode mode, Origin origin) {
    if (_stopped)
        return;
    switch (origin) {
    case Origin::Click:
        // The window shows the choice already.
        select(mode, Cause::Click);
        return;
    case Origin::Client:
        // Another program may not end the fail-safe's G mode: its choice waits for the reset.
        if (chooseForTheFailsafeReset(mode, QStringLiteral("Requested")))
            return;
        break;
    case Origin::PowerSource: {
        const QString source = sourceName(_onBattery.value_or(false));
        // Stored where the machine had it: kept for one that has it, refused here.
        if (const auto why = unavailable(mode)) {
            print(QStringLiteral("On %1: %2 refused: %3").arg(source, modeName(mode), *why));
            return;
        }
        // The fail-safe comes first: the mode is the one its reset restores.
        if (chooseForTheFailsafeReset(mode, QStringLiteral("On ") + source))
            return;
        print(QStringLiteral("On %1: %2").arg(source, modeName(mode)));
        break;
    }
    }
    // From elsewhere: the notice says what changed, as the user may not be looking at the
    // window.
    if (mode == _mode) {
        // The mode in force is not what another program left the firmware in: apply it again.
        if (_firmwareNow)
            apply();
        return;
    }
    select(mode, origin == Origin::Client ? Cause::Client : Cause::PowerSource);
    if (!_stopped)
        noticeMode();
}

void ThermalPolicy::pressGKey() {
    if (_stopped)
        return;
    select(toggleTarget(_mode), Cause::GKey);
    if (!_stopped)
        noticeMode();
}

ThermalMode ThermalPolicy::toggleTarget(ThermalMode from) {
    if (from == ThermalMode::G_Mode)
        return _gKeyLeft.value_or(ThermalMode::Balanced);
    _gKeyLeft = from;
    return ThermalMode::G_Mode;
}

void ThermalPolicy::setBoosts(int gpu, int cpu) {
    if (_stopped)
        return;
    _gpuBoost = gpu;
    _cpuBoost = cpu;
    valuesChanged();
    if (_mode == ThermalMode::Custom)
        for (const FanUnit unit : FAN_UNITS)
            if (!followsCurve(unit))
                writeBoost(unit, unit == FanUnit::GPU ? _gpuBoost : _cpuBoost);
    emit changed();
}

void ThermalPolicy::setGpuThreshold(int temp) {
    if (temp == _failsafe.gpuThreshold())
        return;
    _failsafe.setGpuThreshold(temp);
    valuesChanged();
    emit changed();
}

void ThermalPolicy::setCpuThreshold(int temp) {
    if (temp == _failsafe.cpuThreshold())
        return;
    _failsafe.setCpuThreshold(temp);
    valuesChanged();
    emit changed();
}

void ThermalPolicy::setFailsafeOn(bool on) {
    if (on == _failsafe.on())
        return;
    _failsafe.setOn(on);
    valuesChanged();
    emit changed();
}

void ThermalPolicy::setPowerSourceMode(bool onBattery, std::optional<ThermalMode> mode) {
    (onBattery ? _batteryMode : _chargerMode) = mode;
    _settings.setPowerSourceMode(onBattery, mode);
    if (followsPowerSource())
        emit powerSourceFollowed();
    // A choice for the source in force takes effect at once.
    if (_onBattery == onBattery && mode)
        choose(*mode, Origin::PowerSource);
}

void ThermalPolicy::powerSourceIs(bool onBattery) {
    if (_onBattery == onBattery)
        return;
    _onBattery = onBattery;
    if (const auto& mode = powerSourceMode(onBattery))
        choose(*mode, Origin::PowerSource);
}

void ThermalPolicy::resumed() {
    if (_stopped)
        return;
    print(QStringLiteral("Resumed: applying ") + modeName(_mode));
    _failsafe.restartWait();
    apply();
    if (!_stopped)
        emit modeSelected(_mode, Cause::Resume);
}

void ThermalPolicy::leaveBalanced() {
    print(QStringLiteral("exit"));
    const ThermalMode previous = _mode;
    if (previous == ThermalMode::Balanced) {
        apply();
        emit modeSelected(_mode, Cause::Exit);
    }
    select(ThermalMode::Balanced, Cause::Exit);
    if (previous != ThermalMode::Balanced && !_stopped)
        noticeMode();
}

void ThermalPolicy::restoreDefaults() {
    if (_stopped)
        return;
    _settings.clear();
    load(Cause::Defaults);
}

void ThermalPolicy::tick() {
    if (_stopped)
        return;
    _readings = {reading([this] { return _dovo.getFanRelatedTemp(DOVOThermal::GPUFanIdx); }),
                 reading([this] { return _dovo.getFanRPM(DOVOThermal::GPUFanIdx); }),
                 reading([this] { return _dovo.getFanRelatedTemp(DOVOThermal::CPUFanIdx); }),
                 reading([this] { return _dovo.getFanRPM(DOVOThermal::CPUFanIdx); })};

    bool curveOverridden = false;
    for (const FirmwareNews& news : _dovo.takeNews()) {
        if (onlyCurvesChanged(news)) {
            onBoostsChangedFromOutside(news);
            curveOverridden = true;
        } else if (news.changedFromOutside) {
            onFirmwareChangedFromOutside(QString::fromStdString(*news.changedFromOutside));
        } else {
            notify(
                {{QString::fromStdString(news.summary), QString::fromStdString(news.body)}, true});
        }
        if (news.device != FirmwareNews::Device::Same)
            emit deviceChanged(news.device == FirmwareNews::Device::Back);
    }
    // The other program's writes have stopped: the next run of them is told again.
    if (!curveOverridden)
        _curveOverriddenTold = false;

    const Failsafe::Judgement judgement =
        _failsafe.judge(_readings, _dovo.fanIds().size(), _dovo.getUnplacedTemps());
    const Failsafe::Step step = _failsafe.tick(judgement.high, _clock(), _mode);
    if (step.kind == Failsafe::Step::Kind::Trip) {
        emit failsafeStepped(true);
        select(ThermalMode::G_Mode, Cause::Failsafe);
        noticeMode(true);
        print(QStringLiteral("Fail-safe tripped at GPU=%1 CPU=%2")
                  .arg(readingText(_readings.gpuTemp), readingText(_readings.cpuTemp)) +
              judgement.unplacedHigh);
    } else if (step.kind == Failsafe::Step::Kind::Reset) {
        emit failsafeStepped(false);
        select(step.restore, Cause::Failsafe);
        noticeMode(true);
        print(QStringLiteral("Fail-safe reset"));
    }
    if (_stopped)
        return;
    _sensorsRead = true;
    followCurves();
    if (_stopped)
        return;

    emit ticked(_readings);
    if (std::exchange(_valuesChanged, false))
        _settings.save(values());
}

void ThermalPolicy::print(const QString& line) {
    printDiagnostic(line.toStdString());
    emit printed(line);
}

void ThermalPolicy::notify(const PolicyNotice& notice) {
    emit noticed(notice);
}

void ThermalPolicy::noticeMode(bool failsafe) {
    QString name = modeName(_mode);
    name.replace(QLatin1Char('_'), QLatin1Char('-'));
    // The fail-safe's notices never expire, and each takes the place of the one before, so a
    // temperature hovering at the threshold does not stack them up.
    notify({{name,
             QStringLiteral("GPU: %1, CPU: %2")
                 .arg(degrees(_readings.gpuTemp), degrees(_readings.cpuTemp)),
             QStringLiteral("Thermal mode changed") +
                 (failsafe ? QStringLiteral(" [Fail-safe]") : QString())},
            failsafe,
            failsafe ? QStringLiteral("failsafe") : QString()});
}

void ThermalPolicy::select(ThermalMode mode, Cause cause) {
    if (mode == _mode)
        return;
    _mode = mode;
    apply();
    if (!_stopped)
        emit modeSelected(_mode, cause);
}

void ThermalPolicy::apply() {
    // A mode chosen here is what the firmware holds, whatever another program wrote before.
    _firmwareNow.reset();
    bool applied = false;
    QString reason;
    try {
        applied = _dovo.setMode(_mode);
    } catch (const std::exception& error) {
        // A platform error is a refusal like any other: the firmware's mode is unknown. Its text
        // says what the user can do, or what the firmware lacks.
        reason = QString::fromStdString(error.what());
    }
    print(QStringLiteral("Set mode %1: %2").arg(modeName(_mode), okOrFail(applied)));
    if (!applied && _mode == ThermalMode::G_Mode) {
        // The fail-safe's own mode: ending the program would leave a hot machine unguarded, so
        // it is told and the watch goes on.
        const QString why = reason.isEmpty() ? QStringLiteral("the firmware refused it") : reason;
        print(QStringLiteral("G mode not set, the fail-safe keeps watching: ") + why);
        notify({{QStringLiteral("G mode not set"), why}, true});
    } else if (!applied) {
        stop();
        emit refused(QStringLiteral("Failed to set mode %1").arg(modeLabel(_mode)),
                     (reason.isEmpty() ? QString() : reason + QLatin1Char('\n')) +
                         QStringLiteral("Program is terminated"));
        return;
    }
    writeBoosts();
    if (_mode != ThermalMode::G_Mode)
        _failsafe.forget();
    valuesChanged();
    emit changed();
}

void ThermalPolicy::writeBoosts() {
    if (_stopped || _mode != ThermalMode::Custom)
        return;
    for (const FanUnit unit : FAN_UNITS) {
        if (followsCurve(unit))
            // The firmware may have lost the curve's boost with the mode: set again at once.
            control(unit).applyAgain();
        else
            writeBoost(unit, unit == FanUnit::GPU ? _gpuBoost : _cpuBoost);
    }
    followCurves();
}

void ThermalPolicy::writeBoost(FanUnit unit, int speed) {
    if (_stopped)
        return;
    bool applied = false;
    try {
        applied = _dovo.setFanSpeed(policyFanIdx(unit), speed);
    } catch (const std::exception&) {
        applied = false;
    }
    print(QStringLiteral("Set %1 fan speed to %2: %3")
              .arg(fanUnitLabel(unit))
              .arg(speed)
              .arg(okOrFail(applied)));
}

bool ThermalPolicy::chooseForTheFailsafeReset(ThermalMode mode, const QString& by) {
    if (!_failsafe.holdsGMode())
        return false;
    if (mode == ThermalMode::G_Mode) {
        // Restoring G mode would restore nothing, and the dot would stay red past the reset.
        _failsafe.forget();
        print(
            QStringLiteral("%1: G_Mode, in force already: the fail-safe restores nothing").arg(by));
        emit changed();
    } else {
        _failsafe.remember(mode);
        print(QStringLiteral("%1: %2 once the fail-safe resets").arg(by, modeName(mode)));
    }
    return true;
}

void ThermalPolicy::onFirmwareChangedFromOutside(const QString& holds) {
    const QString mode = modeLabel(_mode);
    const bool failsafe = _failsafe.holdsGMode();
    const double now = _clock().monotonic;
    if (!_outsideChangeToldAt || now - *_outsideChangeToldAt >= OUTSIDE_CHANGE_TOLD_EVERY_SEC) {
        _outsideChangeToldAt = now;
        const QString answer = failsafe ? QStringLiteral("G mode set again for the fail-safe")
                                        : QStringLiteral("kept until a mode is chosen");
        print(QStringLiteral("Firmware changed by another program: %1 in %2 (%3)")
                  .arg(holds, mode, answer));
        notify(
            {{QStringLiteral("Firmware changed by another program"),
              QStringLiteral("Orvane's mode: %1, the firmware now: %2").arg(mode, holds), answer},
             true,
             QStringLiteral("outside")});
    }
    if (failsafe) {
        // The fail-safe holds G mode for the heat: nothing else may end it.
        apply();
        return;
    }
    _firmwareNow = holds;
    emit changed();
}

void ThermalPolicy::load(Cause cause) {
    const PolicySettings::Values stored =
        _settings.load([this](ThermalMode mode) { return unavailable(mode); });
    _gpuBoost = stored.gpuBoost;
    _cpuBoost = stored.cpuBoost;
    _fans = stored.fans;
    for (const FanUnit unit : FAN_UNITS) {
        control(unit).setCurve(_fans.unit(unit).curve);
        control(unit).setHysteresis(_fans.hysteresis);
        control(unit).setResponseSeconds(_fans.responseSeconds);
    }
    select(stored.mode, cause);
    if (_stopped)
        return;
    _failsafe.setCpuThreshold(stored.cpuThreshold);
    _failsafe.setGpuThreshold(stored.gpuThreshold);
    if (stored.failsafeOn != _failsafe.on())
        _failsafe.setOn(stored.failsafeOn);
    _batteryMode = _settings.powerSourceMode(true);
    _chargerMode = _settings.powerSourceMode(false);
    valuesChanged();
    emit changed();
}

PolicySettings::Values ThermalPolicy::values() const {
    return {
        _mode,          _cpuBoost, _gpuBoost, _failsafe.cpuThreshold(), _failsafe.gpuThreshold(),
        _failsafe.on(), _fans};
}

void ThermalPolicy::valuesChanged() {
    _valuesChanged = true;
}
