// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class QSystemTrayIcon;

// One desktop notification.
struct Notice {
    QStringList lines;                   // first line = summary, rest = body
    std::optional<QDateTime> expiration; // absent: stays until dismissed (critical urgency)
    QString imagePath;
    // Non-empty: the notice takes the place of the last one shown in the same series, so a
    // series never has more than one notice on screen.
    QString series = {};
};

// The desktop-notification service, behind one small interface: the freedesktop service over
// D-Bus on Linux, the tray icon's balloon on Windows.
class Notifier {
public:
    // The application name is the sender name every notice shows.
    static std::unique_ptr<Notifier> create(const QString& appName);
    virtual ~Notifier() = default;

    // Never blocks and never fails loudly: a missing or hung service is not an error.
    virtual void show(const Notice& notice) = 0;

    // Takes away every notice without expiration that this notifier has shown and that may
    // still be on screen, also one whose call is still on its way: they tell the state of a
    // program that is ending (a fail-safe's G mode the exit path has just left). Never blocks;
    // the process's end waits a moment for the service.
    virtual void closeLasting() = 0;

    // Windows shows notices through the tray icon; elsewhere this does nothing.
    virtual void attachTrayIcon(QSystemTrayIcon*) {}
};
