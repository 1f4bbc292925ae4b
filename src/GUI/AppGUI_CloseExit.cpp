// SPDX-License-Identifier: GPL-3.0-or-later
#include "AppGUI.h"
#include "Dialogs.h"
#include "Notifier.h"
#include "ProcessEnd.h"
#include "QRadioButtonSet.h"
#include "SettingsKey.h"

#include <QCloseEvent>

void ORVANE_GUI::closeEvent(QCloseEvent* event) {
    // The window never closes: it either goes to the tray or the process ends.
    event->ignore();

    const SettingsKey& key = SettingsKey::MinimizeOnCloseFlag;
    bool minimize = false;
    if (const auto stored = _storedFlag(key, QStringLiteral("asking"))) {
        minimize = *stored;
    } else {
        const auto [exitPressed, dontAskAgain] = confirm(
            QStringLiteral("Exit"), QStringLiteral("Do you want to exit or minimize to tray?"),
            std::pair{QStringLiteral("Exit"), QStringLiteral("Minimize")}, true);
        minimize = !exitPressed;
        if (dontAskAgain) {
            key.set(settings, minimize);
            _syncAppSettings();
        }
    }

    if (minimize)
        minimizeToTray();
    else
        onExit();
}

void ORVANE_GUI::onExit() {
    exitWith(0);
}

void ORVANE_GUI::exitWith(int status) {
    // The firmware refused a mode: trying Balanced again could only open a second fatal box.
    if (_cleanedUp)
        endProcess(1);
    _print(QStringLiteral("exit"));
    const auto previous = _modeSwitch->getChecked();
    if (previous == ThermalMode::Balanced)
        // Written again whatever the window believes: another program may have changed it.
        onModeChange(ThermalMode::Balanced);
    _modeSwitch->setChecked(ThermalMode::Balanced);
    if (previous != ThermalMode::Balanced)
        _toasterMessageCurrentMode();
    // A lasting notice (the fail-safe's G mode above all) would outlive the program and state
    // the opposite of what it leaves behind.
    _toaster->closeLasting();
    _destroy();
    endProcess(status);
}
