// SPDX-License-Identifier: GPL-3.0-or-later
#include "DeviceArrivals.h"

#include "Diagnostics.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <systemd/sd-device.h>
#include <systemd/sd-event.h>

namespace {

// Waits for udev to announce added hwmon devices, using one sd-event loop with a device monitor
// attached. hwmonArrivals builds the pair and hands both references to the object, which releases
// them. The loop runs only inside arrived, where onDevice reports back through _added.
class UdevArrivals : public DeviceArrivals {
public:
    UdevArrivals(sd_event* event, sd_device_monitor* monitor) : _event(event), _monitor(monitor) {}
    ~UdevArrivals() override {
        sd_device_monitor_unref(_monitor);
        sd_event_unref(_event);
    }
    UdevArrivals(const UdevArrivals&) = delete;
    UdevArrivals& operator=(const UdevArrivals&) = delete;

    bool arrived(std::chrono::milliseconds timeout) override {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        // Resetting loses nothing, since onDevice runs only within sd_event_run below.
        _added = false;
        // Each run handles one event: other actions (change, remove) do not end the wait.
        while (!_added) {
            // Recomputed each round so that unrelated events cannot stretch the wait: with a
            // timeout of 500 ms and a change after 200 ms, the next run gets about 300000
            // microseconds.
            const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
                deadline - std::chrono::steady_clock::now());
            const int handled = sd_event_run(
                _event, static_cast<std::uint64_t>(std::max<long long>(0, left.count())));
            // Zero means the time ran out, a negative value an error. With a timeout of 0 the loop
            // still makes one run, which takes an event already queued.
            if (handled <= 0 || left.count() <= 0) {
                break;
            }
        }
        return _added;
    }

    static int onDevice(sd_device_monitor*, sd_device* device, void* self) {
        sd_device_action_t action{};
        if (sd_device_get_action(device, &action) >= 0 && action == SD_DEVICE_ADD) {
            static_cast<UdevArrivals*>(self)->_added = true;
        }
        return 0;
    }

private:
    sd_event* _event;
    sd_device_monitor* _monitor;
    bool _added = false;
};

} // namespace

std::unique_ptr<DeviceArrivals> hwmonArrivals() {
    sd_event* event = nullptr;
    sd_device_monitor* monitor = nullptr;
    int error = sd_event_new(&event);
    if (error >= 0) {
        error = sd_device_monitor_new(&monitor);
    }
    if (error >= 0) {
        error = sd_device_monitor_attach_event(monitor, event);
    }
    if (error >= 0) {
        error = sd_device_monitor_filter_add_match_subsystem_devtype(monitor, "hwmon", nullptr);
    }
    auto arrivals = error >= 0 ? std::make_unique<UdevArrivals>(event, monitor) : nullptr;
    if (arrivals) {
        // Started last, because the callback needs the finished object's address, which stays the
        // same when the unique_ptr is moved.
        error = sd_device_monitor_start(monitor, &UdevArrivals::onDevice, arrivals.get());
    }
    if (error < 0) {
        printDiagnostic(std::string("Devices added later are not seen (udev's events: ") +
                        std::strerror(-error) + ")");
        // Once arrivals exists, its destructor drops both references, so unreferencing here too
        // would release them twice.
        if (!arrivals) {
            sd_device_monitor_unref(monitor);
            sd_event_unref(event);
        }
        return nullptr;
    }
    return arrivals;
}
