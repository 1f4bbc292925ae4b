// SPDX-License-Identifier: GPL-3.0-or-later
#include "SettingsStore.h"

#include "SettingsStoreFiles.h"
#include "SettingsStoreValues.h"

#include <QEvent>
#include <QSettings>
#include <algorithm>

namespace {

// Writes only when told to. QSettings writes by itself from the event loop after a change;
// that write would pass by the check of the files before each write.
class ExplicitlySyncedSettings : public QSettings {
public:
    using QSettings::QSettings;

protected:
    bool event(QEvent* event) override {
        return event->type() == QEvent::UpdateRequest || QSettings::event(event);
    }
};

// The change of key among changes, or their end.
template <typename Changes> auto findChange(Changes& changes, const QString& key) {
    return std::find_if(changes.begin(), changes.end(),
                        [&key](const auto& change) { return change.first == key; });
}

} // namespace

SettingsStore::SettingsStore(const QString& organization, const QString& application)
    : _organization(organization), _application(application) {
    if (const auto obstacle = settingsObstacle(organization, application)) {
        _unusable = obstacle->description;
        _unusableFileName = obstacle->storeFile;
        return;
    }
    open();
}

SettingsStore::~SettingsStore() = default;

void SettingsStore::open() {
    // Made before the old object goes, so what Qt holds of the file is kept, not read again.
    auto settings = std::make_unique<ExplicitlySyncedSettings>(
        settingsFormat(), QSettings::UserScope, _organization, _application);
    _settings = std::move(settings);
}

QString SettingsStore::fileName() const {
    return _settings ? _settings->fileName() : _unusableFileName;
}

StoredValue SettingsStore::value(const QString& key) const {
    if (const auto change = findChange(_changes, key); change != _changes.end())
        return StoredValue::plain(change->second.toString());
    if (_cleared || !_settings)
        return {};
    return readStoredValue(*_settings, key);
}

void SettingsStore::setValue(const QString& key, const QVariant& value) {
    // One entry per key, so changes that are never written (an unusable store) stay few.
    if (const auto change = findChange(_changes, key); change != _changes.end())
        change->second = value;
    else
        _changes.emplace_back(key, value);
}

void SettingsStore::clear() {
    _cleared = true;
    _changes.clear();
}

std::optional<QString> SettingsStore::save() {
    if (_unusable)
        return _unusable;
    // A file swapped in since the start would block this write as it would have blocked the start.
    if (const auto obstacle = settingsObstacle(_organization, _application))
        return obstacle->description;
    if (const auto busy = settingsLockReady(_settings->fileName()))
        return busy;
    // The status keeps the first error for the object's whole life: after a failure only a new
    // object tells whether this write works.
    if (_settings->status() != QSettings::NoError)
        open();
    // The changes stay here until they are written, so a failed write is made again in full.
    if (_cleared)
        _settings->clear();
    for (const auto& [key, value] : _changes)
        _settings->setValue(key, value);
    _settings->sync();
    if (_settings->status() != QSettings::NoError)
        return settingsWriteFailure(_settings->fileName());
    _cleared = false;
    _changes.clear();
    return std::nullopt;
}
