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
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QSaveFile>
#include <QString>
#include <QStringList>
#include <optional>

// The fixtures: the two-fan laptop's device is hwmon5 (its CPU fan on channel 2, its GPU fan on
// channel 1), the one-fan and no-boost laptops' is hwmon3; the profile class devices offer custom
// or not.
inline const QString TWO_FANS = QStringLiteral("laptop-two-fans.umockdev");
inline const QString ONE_FAN = QStringLiteral("laptop-one-fan.umockdev");
inline const QString NO_BOOST = QStringLiteral("laptop-no-boost.umockdev");
inline const QString WITH_CUSTOM = QStringLiteral("profile-with-custom.umockdev");
inline const QString WITHOUT_CUSTOM = QStringLiteral("profile-without-custom.umockdev");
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
    bool add(const QString& description) {
        GError* error = nullptr;
        const bool added =
            description.startsWith(QLatin1String("P:"))
                ? umockdev_testbed_add_from_string(_testbed, description.toUtf8().constData(),
                                                   &error)
                : umockdev_testbed_add_from_file(
                      _testbed,
                      (QStringLiteral(ORVANE_TEST_FIXTURES "/") + description).toUtf8().constData(),
                      &error);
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
    bool remove(const QString& path) const { return QFile::remove(file(path)); }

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
