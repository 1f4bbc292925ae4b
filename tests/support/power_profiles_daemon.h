// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Debian's power-profiles-daemon on a private system bus, over an emulated laptop, with polkit's
// stand-in from python3-dbusmock. Needs Qt6::DBus, umockdev and ORVANE_UMOCKDEV_PRELOAD, the path
// of umockdev's preload library, and ORVANE_POWER_PROFILES_DAEMON: the daemon as unpacked from
// its Debian package by scripts/deps.sh, never the machine's own copy, if it has one.

#include "emulated_laptop.h"
#include "private_system_bus.h"

#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QFile>

namespace power_profiles {

inline const QString DAEMON = QStringLiteral("net.hadess.PowerProfiles");
inline const QString DAEMON_PATH = QStringLiteral("/net/hadess/PowerProfiles");
inline const QString SWITCH_ACTION = QStringLiteral("net.hadess.PowerProfiles.switch-profile");
inline const QString POLKIT = QStringLiteral("org.freedesktop.PolicyKit1");

// A method of the polkit stand-in's own (SetAllowed, SimulateHang, ...).
inline bool callPolkit(PrivateSystemBus& system, const QString& method,
                       const QVariantList& arguments) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        POLKIT, "/org/freedesktop/PolicyKit1/Authority", "org.freedesktop.DBus.Mock", method);
    call.setArguments(arguments);
    return system.bus().call(call).type() == QDBusMessage::ReplyMessage;
}

// The stand-in, granting the daemon's switch or not, then the daemon. POLKIT_LOG records every
// call polkit gets (the daemon asks it before each switch).
inline bool startDaemon(PrivateSystemBus& system, const EmulatedLaptop& laptop, bool grantSwitch,
                        const QString& polkitLog) {
    if (!QFile::exists(ORVANE_POWER_PROFILES_DAEMON)) {
        qWarning("No power-profiles-daemon at %s: bash scripts/deps.sh unpacks it there",
                 ORVANE_POWER_PROFILES_DAEMON);
        return false;
    }
    // Without the preload the daemon would act on this machine's own devices.
    if (!QFile::exists(ORVANE_UMOCKDEV_PRELOAD)) {
        qWarning("umockdev's preload library is not installed");
        return false;
    }
    QProcessEnvironment environment = laptop.programEnvironment({});
    environment.insert("LD_PRELOAD", ORVANE_UMOCKDEV_PRELOAD);
    return system.startService(
               POLKIT, "/usr/bin/python3",
               {"-m", "dbusmock", "--system", "--template", "polkitd", "-l", polkitLog}) &&
           callPolkit(system, "SetAllowed",
                      {grantSwitch ? QStringList{SWITCH_ACTION} : QStringList{}}) &&
           system.startService(DAEMON, ORVANE_POWER_PROFILES_DAEMON, {}, environment);
}

// The profile the daemon shows the desktop, read past the program.
inline QString activeProfile(PrivateSystemBus& system, const QString& daemon = DAEMON,
                             const QString& path = DAEMON_PATH) {
    QDBusMessage get =
        QDBusMessage::createMethodCall(daemon, path, "org.freedesktop.DBus.Properties", "Get");
    get << daemon << QStringLiteral("ActiveProfile");
    const QDBusReply<QDBusVariant> reply = system.bus().call(get);
    return reply.isValid() ? reply.value().variant().toString() : reply.error().message();
}

// How many switches the daemon asked polkit about, from its log.
inline int switchesAsked(const QString& polkitLog) {
    QFile file(polkitLog);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return int(QString::fromUtf8(file.readAll())
                   .split('\n')
                   .filter("CheckAuthorization")
                   .filter(SWITCH_ACTION)
                   .size());
}

} // namespace power_profiles
