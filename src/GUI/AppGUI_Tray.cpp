// SPDX-License-Identifier: GPL-3.0-or-later
#include "AppGUI.h"
#include "Notifier.h"
#include "QGaugeTrayIcon.h"
#include "TrayHosts.h"
#include "TrayIconEngine.h"

#include <QIcon>
#include <QMenu>

void ORVANE_GUI::_watchTrays() {
    _trayHosts = _seams.trayHosts();
    connect(_trayHosts.get(), &TrayHosts::changed, this, &ORVANE_GUI::_onTraysChanged);
    _onTraysChanged();
}

void ORVANE_GUI::_onTraysChanged() {
    // The toolkit decides once, when the icon is made, whether it serves a StatusNotifierItem
    // host or an embedding tray: made before any tray exists, it would never reach a host that
    // comes later.
    if (!tray && (_trayHosts->statusNotifierHost() || _trayHosts->embeddingTray()))
        _makeTray();
    const bool shown = _trayShowsIcon();
    if (_trayIconShown == shown)
        return;
    const bool atStart = !_trayIconShown;
    _trayIconShown = shown;
    if (shown) {
        if (!atStart)
            _print(QStringLiteral("System tray found: the tray icon is shown"));
        return;
    }
    _print(
        (atStart ? QStringLiteral("No system tray") : QStringLiteral("The system tray is gone")) +
        QStringLiteral(": the tray icon is shown once one appears; until then Minimize keeps "
                       "the window on the task bar"));
    // A window hidden in a tray that went away would be out of reach.
    if (!atStart && isHidden())
        showMinimized();
}

void ORVANE_GUI::_makeTray() {
    // The toolkit asks the same watcher at this moment, so it serves a host exactly when one is
    // registered now.
    _trayIsStatusNotifierItem = _trayHosts->statusNotifierHost();
    tray = new QSystemTrayIcon(this);
    trayIcon->update({_readings.gpuTemp, _readings.cpuTemp});
    tray->setIcon(QIcon(new TrayIconEngine(*trayIcon)));
    if (!_trayToolTip.text().isEmpty())
        tray->setToolTip(_trayToolTip.text());
    tray->setContextMenu(menu);
    // The tray icon does not own its menu; the menu lives exactly as long as the icon.
    connect(tray, &QObject::destroyed, [menu = menu] { delete menu; });
    tray->show();
    _toaster->attachTrayIcon(tray);
    connect(tray, &QSystemTrayIcon::activated, this, &ORVANE_GUI::onTrayIconActivated);
}

bool ORVANE_GUI::_trayShowsIcon() const {
    if (!tray)
        return false;
    return _trayIsStatusNotifierItem ? _trayHosts->statusNotifierHost()
                                     : _trayHosts->embeddingTray();
}

void ORVANE_GUI::minimizeToTray() {
    if (_trayShowsIcon())
        hide();
    else
        showMinimized();
}
