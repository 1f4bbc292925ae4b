// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "TrayToolTip.h"

#include <QObject>
#include <QString>
#include <QSystemTrayIcon>
#include <functional>
#include <memory>
#include <optional>

class Program;
class QGaugeTrayIcon;
class QAction;
class QMenu;
class ThermalPolicy;
class TrayHosts;
struct Readings;

// The tray icon, its tool-tip and its menu (Show, History…, autorun, the modes for the power
// sources, Keep history, Restore Default, Exit), a client of the policy like the window. The icon
// is made once a tray exists, since the toolkit decides on its first icon which kind of tray it
// serves for the rest of the run.
class ProgramTray : public QObject {
    Q_OBJECT

public:
    // trayHosts makes the watch of the desktop's trays, once.
    ProgramTray(Program& program, ThermalPolicy& policy,
                std::function<std::unique_ptr<TrayHosts>()> trayHosts);
    ~ProgramTray() override;

    // Watches the trays from now on; the icon comes as soon as one exists.
    void watch();
    bool watching() const { return _trayHosts != nullptr; }
    bool showsIcon() const;
    QSystemTrayIcon* icon() const { return tray; }
    QMenu* menu() const { return _menu; }

signals:
    // The icon was made.
    void made(QSystemTrayIcon* icon);

private:
    friend class WindowTestAccess;

    void _onTraysChanged();
    void _makeTray();
    void onTrayIconActivated(QSystemTrayIcon::ActivationReason reason);
    void showReadings(const Readings& readings);
    void _addPowerSourceMenus();
    void _showPowerSourceModes();
    void clearAppSettings();
    void autorunTaskRun(const QString& action);

    Program& _program;
    ThermalPolicy& _policy;
    std::function<std::unique_ptr<TrayHosts>()> _makeTrayHosts;
    std::unique_ptr<QGaugeTrayIcon> trayIcon;
    QMenu* _menu = nullptr;          // not owned by the tray icon; deleted with it
    QSystemTrayIcon* tray = nullptr; // none until a tray exists
    std::unique_ptr<TrayHosts> _trayHosts;
    // Qt reports a StatusNotifierItem host's primary activation as a single click.
    bool _trayIsStatusNotifierItem = false;
    std::optional<bool> _trayIconShown; // unknown before the first look at the trays
    TrayToolTip _trayToolTip;           // also for a tray icon made later
    QMenu* _batteryMenu = nullptr;
    QMenu* _chargerMenu = nullptr;
    QAction* _keepHistory = nullptr;
};
