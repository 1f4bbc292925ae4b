// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The real program (ORVANE_BINARY) started on the simulated firmware, and its firmware log.

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// Starts it with the firmware FIRMWARE ("sim", "sim:PROFILE"), every firmware call logged in
// LOG, on the system bus at SYSTEM_BUS when one is given (the runner gives it none).
inline void startOnSimulatedFirmware(QProcess& program, const QString& firmware, const QString& log,
                                     const QString& systemBus = {}) {
    auto env = QProcessEnvironment::systemEnvironment();
    if (!systemBus.isEmpty())
        env.insert("DBUS_SYSTEM_BUS_ADDRESS", systemBus);
    env.insert("ORVANE_FIRMWARE", firmware);
    env.insert("ORVANE_FIRMWARE_LOG", log);
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(qEnvironmentVariable("ORVANE_BINARY"), {});
}

// The log's lines so far, such as "Thermal_Control 0x0000AB01 -> 0".
inline QStringList firmwareLogLines(const QString& log) {
    QFile file(log);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
}
