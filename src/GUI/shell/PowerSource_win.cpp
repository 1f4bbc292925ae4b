// SPDX-License-Identifier: GPL-3.0-or-later
// Windows broadcasts PBT_APMPOWERSTATUSCHANGE when the power status changes (among others, the
// AC line's); GetSystemPowerStatus then tells whether the machine runs on battery.
#include "Diagnostics.h"
#include "PowerBroadcast_win.h"
#include "PowerSource.h"
#include "PowerSourceStatus_win.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <optional>

namespace {

// The broadcast also comes when only the battery's charge changes: only a change of the AC
// line is told.
class PowerBroadcastWatch : public QObject, public PowerSourceWatch {
public:
    explicit PowerBroadcastWatch(std::function<void(bool)> changed)
        : _changed(std::move(changed)) {}
    ~PowerBroadcastWatch() override { forgetPowerBroadcast(PBT_APMPOWERSTATUSCHANGE); }

    // ACLineStatus: 0 offline (on battery), 1 online (on the charger), 255 unknown.
    void tell() {
        const std::optional<SYSTEM_POWER_STATUS> status = systemPowerStatus();
        if (!status || status->ACLineStatus > 1)
            return;
        const bool onBattery = status->ACLineStatus == 0;
        if (_onBattery == onBattery)
            return;
        _onBattery = onBattery;
        _changed(onBattery);
    }

private:
    std::function<void(bool)> _changed;
    std::optional<bool> _onBattery;
};

} // namespace

std::unique_ptr<PowerSourceWatch> PowerSourceWatch::start(std::function<void(bool)> changed) {
    auto watch = std::make_unique<PowerBroadcastWatch>(std::move(changed));
    std::string error;
    if (!onPowerBroadcast(
            PBT_APMPOWERSTATUSCHANGE, [watch = watch.get()] { watch->tell(); }, error)) {
        printDiagnostic("Power source is not watched: " + error);
        return nullptr;
    }
    // As soon as it is known: from the event loop, as every later change.
    QMetaObject::invokeMethod(
        watch.get(), [watch = watch.get()] { watch->tell(); }, Qt::QueuedConnection);
    return watch;
}
