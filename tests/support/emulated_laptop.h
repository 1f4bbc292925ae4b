// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A laptop's sysfs emulated by umockdev: device descriptions from tests/fixtures in a testbed
// directory of the test's own. The suite reads it as a plain tree below root(); a program
// started with programEnvironment() sees it as /sys.

// GLib's headers use "signals" as a name, which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <umockdev.h>
#pragma pop_macro("signals")

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QSaveFile>
#include <QString>
#include <QStringList>
#include <optional>

// Fixtures of our own first shapes: the two-fan laptop's device is hwmon5 (its CPU fan on channel
// 2, its GPU fan on channel 1), the one-fan and no-boost laptops' is hwmon3; the profile class
// devices offer custom or not. Each laptop's hwmon device sits below its platform device, bound
// to the laptop family's driver, as the kernel links them (Documentation/ABI/testing/
// sysfs-class-hwmon and the driver model's "device" and "driver" links).
// NAMESAKE: another driver's hwmon2, named as the laptop's, with a boosted fan (1500 RPM) and
// temp1 "CPU" at 30 °C.
inline const QString TWO_FANS = QStringLiteral("laptop-two-fans.umockdev");
inline const QString ONE_FAN = QStringLiteral("laptop-one-fan.umockdev");
inline const QString NO_BOOST = QStringLiteral("laptop-no-boost.umockdev");
inline const QString NAMESAKE = QStringLiteral("laptop-namesake.umockdev");
inline const QString WITH_CUSTOM = QStringLiteral("profile-with-custom.umockdev");
inline const QString WITHOUT_CUSTOM = QStringLiteral("profile-without-custom.umockdev");

// The machine shapes of the firmware family's kernel driver, as its platform driver publishes
// them (hwmon since Linux 6.15) under the kernel's hwmon sysfs interface
// (Documentation/hwmon/sysfs-interface.rst): tempN_label "CPU", "GPU" or "Unknown" in the
// firmware's sensor order; fanN_label "Processor Fan", "Video Fan", "Shared Fan", ... in the
// firmware's fan order, each with fanN_input, fanN_min, fanN_max and fanN_boost; and the driver's
// own pairing pwmN_auto_channels_temp, a bitmask of temperature channels (1 is temp1, 4 is
// temp3). The device is hwmon4; every sensor starts calm (CPU 45 °C, GPU 52 °C).
//  - CPU_FAN_FIRST: fan1 follows temp1 "CPU", fan2 temp2 "GPU".
//  - GPU_FAN_FIRST: fan1 "Video Fan" follows temp3 "GPU", fan2 "Processor Fan" temp1 "CPU",
//    temp2 "Unknown" between them.
//  - OLDER_KERNEL: GPU_FAN_FIRST without pwmN_auto_channels_temp, as kernels before the driver
//    published it.
//  - SHARED_FAN: one "Shared Fan" following temp1 "CPU" and temp3 "GPU" (mask 5).
//  - FOUR_FANS: fans 1 and 3 follow the CPU, 2 and 4 the GPU.
//  - UNWATCHED_GPU: the "Video Fan" follows temp2 "Unknown", so no fan follows temp3 "GPU".
//  - NO_LABELS: GPU_FAN_FIRST without any tempN_label, fanN_label or pwmN_auto_channels_temp.
//  - CHANNELS_WITHOUT_LABELS: GPU_FAN_FIRST without labels, its pwmN_auto_channels_temp kept.
// PROFILE_LOW_POWER: a platform profile whose choices are the firmware's own thermal profiles
// mapped onto the standard names, plus custom.
inline const QString CPU_FAN_FIRST = QStringLiteral("laptop-cpu-fan-first.umockdev");
inline const QString GPU_FAN_FIRST = QStringLiteral("laptop-gpu-fan-first.umockdev");
inline const QString OLDER_KERNEL = QStringLiteral("laptop-older-kernel.umockdev");
inline const QString SHARED_FAN = QStringLiteral("laptop-shared-fan.umockdev");
inline const QString FOUR_FANS = QStringLiteral("laptop-four-fans.umockdev");
inline const QString UNWATCHED_GPU = QStringLiteral("laptop-unwatched-gpu.umockdev");
inline const QString NO_LABELS = QStringLiteral("laptop-no-labels.umockdev");
inline const QString CHANNELS_WITHOUT_LABELS =
    QStringLiteral("laptop-channels-without-labels.umockdev");
inline const QString PROFILE_LOW_POWER = QStringLiteral("profile-low-power.umockdev");
inline const QString DRIVER_LAPTOP = QStringLiteral("/sys/class/hwmon/hwmon4/");
inline const QString LAPTOP = QStringLiteral("/sys/class/hwmon/hwmon5/");
inline const QString SMALL_LAPTOP = QStringLiteral("/sys/class/hwmon/hwmon3/");
inline const QString CLASS_PROFILE =
    QStringLiteral("/sys/class/platform-profile/platform-profile-0/profile");
inline const QString LEGACY_PROFILE = QStringLiteral("/sys/firmware/acpi/platform_profile");

class EmulatedLaptop {
public:
    EmulatedLaptop() : _testbed(umockdev_testbed_new()) {
        gchar* root = umockdev_testbed_get_root_dir(_testbed);
        _root = QString::fromUtf8(root);
        g_free(root);
    }
    ~EmulatedLaptop() { g_object_unref(_testbed); }
    EmulatedLaptop(const EmulatedLaptop&) = delete;
    EmulatedLaptop& operator=(const EmulatedLaptop&) = delete;

    // A fixture's file name in tests/fixtures, or a description's own text ("P: /devices/...").
    // A device already there is kept as it is: a reloaded driver's hwmon device comes back below
    // the platform device that stayed.
    bool add(const QString& description) {
        QString text = description;
        if (!description.startsWith(QLatin1String("P:"))) {
            QFile fixture(QStringLiteral(ORVANE_TEST_FIXTURES "/") + description);
            if (!fixture.open(QIODevice::ReadOnly))
                return false;
            text = QString::fromUtf8(fixture.readAll());
        }
        QStringList missing;
        for (const QString& device : text.split(QStringLiteral("\n\n"), Qt::SkipEmptyParts)) {
            const QString path = device.section('\n', 0, 0).mid(3).trimmed();
            if (!QFileInfo::exists(file("/sys" + path)))
                missing << device;
        }
        if (missing.isEmpty())
            return true;
        GError* error = nullptr;
        const bool added = umockdev_testbed_add_from_string(
            _testbed, missing.join(QStringLiteral("\n\n")).toUtf8().constData(), &error);
        if (error) {
            qWarning("umockdev: %s", error->message);
            g_error_free(error);
        }
        return added;
    }
    bool add(const QStringList& descriptions) {
        for (const QString& description : descriptions)
            if (!add(description))
                return false;
        return true;
    }

    // The firmware's own profile file, which is no device: /sys/firmware/acpi/platform_profile.
    bool addLegacyProfile(const QString& choices, const QString& profile) {
        return QDir().mkpath(file("/sys/firmware/acpi")) &&
               write("/sys/firmware/acpi/platform_profile_choices", choices) &&
               write("/sys/firmware/acpi/platform_profile", profile);
    }

    // The directory that stands for "/".
    const QString& root() const { return _root; }
    // The testbed's file for a path such as "/sys/class/hwmon/hwmon5/fan1_boost".
    QString file(const QString& path) const { return _root + path; }

    std::optional<QString> read(const QString& path) const {
        QFile attribute(file(path));
        if (!attribute.open(QIODevice::ReadOnly))
            return std::nullopt;
        return QString::fromUtf8(attribute.readAll()).trimmed();
    }
    // At once, so that a program reading it meanwhile never sees it empty.
    bool write(const QString& path, const QString& text) const {
        QSaveFile attribute(file(path));
        return attribute.open(QIODevice::WriteOnly) &&
               attribute.write(text.toUtf8()) == text.toUtf8().size() && attribute.commit();
    }
    // In place, as the kernel's attribute changes: a program that keeps the file open reads the
    // new value. Never empty meanwhile for a value at least as long as the old one.
    bool change(const QString& path, const QString& text) const {
        QFile attribute(file(path));
        const QByteArray bytes = text.toUtf8();
        return attribute.open(QIODevice::ReadWrite) && attribute.write(bytes) == bytes.size() &&
               attribute.resize(bytes.size());
    }
    // udev's "add" for a device added already (DEVICE as in "/sys/devices/..."), as it comes once
    // its rules have run. Only in a suite run under umockdev's preload (under-umockdev.sh): the
    // sender reads the device through /sys.
    void announce(const QString& device) {
        umockdev_testbed_uevent(_testbed, device.toUtf8().constData(), "add");
    }
    bool remove(const QString& path) const { return QFile::remove(file(path)); }
    // A device gone, as when its driver is unloaded: DEVICE as in "/sys/devices/...". The
    // kernel answers a read of a gone device's attribute that is still open with an error; a
    // plain file keeps its data, so each is emptied first, and reads nothing.
    void removeDevice(const QString& device) {
        QDirIterator files(file(device), QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext())
            QFile(files.next()).resize(0);
        umockdev_testbed_remove_device(_testbed, device.toUtf8().constData());
    }
    // A fixture's device added under another number, as a reloaded driver's comes back.
    bool addRenumbered(const QString& fixture, const QString& from, const QString& to) {
        QFile description(QStringLiteral(ORVANE_TEST_FIXTURES "/") + fixture);
        return description.open(QIODevice::ReadOnly) &&
               add(QString::fromUtf8(description.readAll()).replace(from, to));
    }

    // For a program of the test: its /sys is the testbed. A sanitized program also accepts the
    // preloaded library ahead of its runtime.
    QProcessEnvironment programEnvironment(QProcessEnvironment environment) const {
        environment.insert("UMOCKDEV_DIR", _root);
        environment.insert("LD_PRELOAD", "libumockdev-preload.so.0");
        const QString asan = environment.value("ASAN_OPTIONS");
        environment.insert("ASAN_OPTIONS", (asan.isEmpty() ? QString() : asan + ':') +
                                               QStringLiteral("verify_asan_link_order=0"));
        return environment;
    }

private:
    UMockdevTestbed* _testbed;
    QString _root;
};
