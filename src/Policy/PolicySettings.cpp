// SPDX-License-Identifier: GPL-3.0-or-later
#include "PolicySettings.h"

#include "SettingsKey.h"

#include <algorithm>
#include <utility>

namespace {

// What the store holds for "keep as it is"; a mode is stored by its name.
const QString KEEP = QStringLiteral("keep");

// A threshold as the window offers it, a whole number in range written plainly ("050" is
// not one); the default otherwise.
int threshold(const std::optional<QString>& stored, std::pair<int, int> range, int fallback) {
    // An absent value becomes empty text, which equals no number and so ends at the fallback.
    const QString text = stored.value_or(QString());
    // Comparing with each number's own printed form refuses signs, spaces and leading zeros
    // without parsing. For the GPU's range of 50 to 90, "90" gives 90, while "91" and "+80" give
    // the default of 85.
    for (int temp = range.first; temp <= range.second; ++temp)
        if (text == QString::number(temp))
            return temp;
    return fallback;
}

// Unlike a threshold, a whole number out of range is pinned to the nearest end instead of dropped:
// "150" gives 120 and "-5" gives 0. Absent or other text gives the default of 60.
int boost(const std::optional<QString>& stored) {
    return std::clamp(settingsWholeNumber(stored).value_or(PolicySettings::DEFAULT_BOOST), 0,
                      PolicySettings::BOOST_MAX);
}

const SettingsKey& powerSourceKey(bool onBattery) {
    return onBattery ? SettingsKey::BatteryMode : SettingsKey::ChargerMode;
}

} // namespace

PolicySettings::PolicySettings(const QString& organization, const QString& application,
                               Teller teller)
    : _store(organization, application), _tell(std::move(teller)) {}

void PolicySettings::announce() {
    _tell.print(QStringLiteral("Settings location: ") + _store.fileName());
    if (const auto& unusable = _store.unusable()) {
        // Said once here: the saves of this run fail for this same reason.
        _tell.print(QStringLiteral("Settings are not saved in this run: ") + *unusable);
        _tell.notify({{QStringLiteral("Settings cannot be saved"), _store.fileName()}});
        // Set before any save, so that sync() does not tell the same failure a second time.
        _unsaved = true;
    }
}

PolicySettings::Values
PolicySettings::load(const std::function<std::optional<QString>(ThermalMode)>& unavailable) const {
    Values values;
    // A name that is no mode's leaves the default, Balanced, in place.
    if (const auto mode = modeNamed(storedText(SettingsKey::Mode).value_or(QString()))) {
        values.mode = *mode;
        if (unavailable(*mode)) {
            // The reason is told at start already.
            _tell.print(QStringLiteral("Stored mode %1 not applied: Balanced instead")
                            .arg(modeName(*mode)));
            // Only the loaded value changes: the stored name stays until a save replaces it.
            values.mode = ThermalMode::Balanced;
        }
    }
    values.cpuBoost = boost(storedText(SettingsKey::CPUFanSpeed));
    values.gpuBoost = boost(storedText(SettingsKey::GPUFanSpeed));
    values.cpuThreshold = threshold(storedText(SettingsKey::CPUThresholdTemp),
                                    Failsafe::CPU_TEMP_RANGE, Failsafe::DEFAULT_CPU_TEMP);
    values.gpuThreshold = threshold(storedText(SettingsKey::GPUThresholdTemp),
                                    Failsafe::GPU_TEMP_RANGE, Failsafe::DEFAULT_GPU_TEMP);
    // Only a clear "off" turns the fail-safe off.
    values.failsafeOn =
        storedFlag(SettingsKey::FailSafeIsOnFlag, QStringLiteral("the fail-safe stays on"))
            .value_or(true);
    values.fans = storedFans();
    return values;
}

void PolicySettings::save(const Values& values) {
    // Nothing counts as saved until the first call, so that one writes even values equal to those
    // just loaded.
    if (values == _saved)
        return;
    // Set before the outcome is known: after a failed write, a call with the same values returns
    // above, and what is left waits for a later sync() or saveLeftovers().
    _saved = values;
    SettingsKey::Mode.set(_store, modeName(values.mode));
    SettingsKey::CPUFanSpeed.set(_store, values.cpuBoost);
    SettingsKey::GPUFanSpeed.set(_store, values.gpuBoost);
    SettingsKey::CPUThresholdTemp.set(_store, values.cpuThreshold);
    SettingsKey::GPUThresholdTemp.set(_store, values.gpuThreshold);
    SettingsKey::FailSafeIsOnFlag.set(_store, values.failsafeOn);
    for (const auto& [key, text] : values.fans.stored())
        _store.setValue(key, text);
    // One sync after all the keys, so a change of several values costs one write and at most one
    // notice.
    sync();
}

std::optional<ThermalMode> PolicySettings::powerSourceMode(bool onBattery) const {
    const SettingsKey& key = powerSourceKey(onBattery);
    const std::optional<QString> stored =
        storedText(key, QStringLiteral("the mode is kept as it is"));
    const QString text = stored.value_or(QString());
    if (const auto mode = modeNamed(text))
        return mode;
    // "keep" names no mode either, but it is a valid choice and goes without a line.
    if (stored && text != KEEP)
        _tell.print(QStringLiteral("Stored %1 %2 is not a mode: the mode is kept as it is")
                        .arg(key.text(), settingsValueText(text)));
    return std::nullopt;
}

void PolicySettings::setPowerSourceMode(bool onBattery, std::optional<ThermalMode> mode) {
    // No mode is stored as the word "keep" rather than by removing the key, so the choice can be
    // told from one never made.
    powerSourceKey(onBattery).set(_store, mode ? modeName(*mode) : KEEP);
    sync();
}

std::optional<bool> PolicySettings::closeChoice() const {
    // An absent flag and one not understood both come back as none, which makes the window ask.
    return storedFlag(SettingsKey::MinimizeOnCloseFlag, QStringLiteral("asking"));
}

void PolicySettings::setCloseChoice(bool minimize) {
    SettingsKey::MinimizeOnCloseFlag.set(_store, minimize);
    sync();
}

bool PolicySettings::keepHistory() const {
    // Only a value understood as off stops the history; absent or unclear text counts as on.
    return storedFlag(SettingsKey::KeepHistoryFlag, QStringLiteral("the history is kept"))
        .value_or(true);
}

void PolicySettings::setKeepHistory(bool keep) {
    SettingsKey::KeepHistoryFlag.set(_store, keep);
    sync();
}

void PolicySettings::clear() {
    _store.clear();
    sync();
}

std::optional<QString> PolicySettings::storedText(const SettingsKey& key,
                                                  const QString& instead) const {
    const StoredValue stored = key.get(_store);
    // The value is told but not repaired: it stays in the store as it is. The caller's words say
    // what holds in its place.
    if (stored.kind == StoredValue::Kind::NotPlain)
        _tell.print(QStringLiteral("Stored %1 %2 is not plain text or a number: %3")
                        .arg(key.text(), settingsValueText(stored.text), instead));
    return stored.plainText();
}

FanSettings PolicySettings::storedFans() const {
    QList<FanSettingsProblem> problems;
    // A value that is not plain is never decoded: its text as stored breaks its rule like any
    // other, and is told so, naming the key.
    const FanSettings fans = FanSettings::read(
        [this](const QString& key) -> std::optional<QString> {
            const StoredValue stored = _store.value(key);
            // Only a missing key is none; text of either other kind goes on to be checked by the
            // fan settings' own rules.
            if (stored.kind == StoredValue::Kind::Absent)
                return std::nullopt;
            return stored.text;
        },
        &problems);
    // The problems are gathered during the read and told after it, one line for each.
    for (const FanSettingsProblem& problem : problems)
        _tell.print(QStringLiteral("Stored %1 %2 %3: %4")
                        .arg(problem.key, settingsValueText(problem.value), problem.problem,
                             problem.instead));
    return fans;
}

std::optional<bool> PolicySettings::storedFlag(const SettingsKey& key, const QString& kept) const {
    const std::optional<QString> stored = storedText(key, kept);
    // Case and surrounding spaces do not matter, so " Yes " is on. Blank text counts as absent and
    // is not told.
    switch (settingsFlag(stored)) {
    case StoredFlag::On:
        return true;
    case StoredFlag::Off:
        return false;
    case StoredFlag::NotUnderstood:
        // Reading the text is valid here, since settingsFlag() answers Absent when there is none.
        _tell.print(QStringLiteral("Stored %1 %2 is neither on nor off: %3")
                        .arg(key.text(), settingsValueText(*stored), kept));
        break;
    case StoredFlag::Absent:
        break;
    }
    return std::nullopt;
}

void PolicySettings::sync() {
    const auto failure = _store.save();
    if (!failure) {
        // A save that works arms the telling again, so the next failure gets its own line and
        // notice.
        _unsaved = false;
        return;
    }
    // The exchange marks the failure and yields the earlier state in one step: of three failed
    // saves in a row, the first goes on to tell and the other two return here.
    if (std::exchange(_unsaved, true))
        return;
    _tell.print(
        QStringLiteral("Settings cannot be saved to %1: %2").arg(_store.fileName(), *failure));
    _tell.notify({{QStringLiteral("Settings cannot be saved"), _store.fileName()}});
}
