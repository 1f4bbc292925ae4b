// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProgramTray.h"

#include "AppGUI.h"
#include "Autorun.h"
#include "DOVOThermal.h"
#include "Diagnostics.h"
#include "Dialogs.h"
#include "Program.h"
#include "QGaugeTrayIcon.h"
#include "Resources.h"
#include "ThermalPolicy.h"
#include "TrayHosts.h"
#include "TrayIconEngine.h"

#include <QActionGroup>
#include <QDir>
#include <QIcon>
#include <QMenu>

namespace {

// The power-source menus' value for "keep as it is"; a mode is its name.
const QString KEEP = QStringLiteral("keep");

// What the user can do about a failed "add"; empty where the status says it all.
QString addFailureAdvice(int err) {
    if (err != AUTORUN_EXECUTABLE_REPLACEABLE)
        return {};
#ifdef Q_OS_WIN
    return QStringLiteral(
               "Autorun would start %1 with administrator rights at every log-on, but users "
               "other than administrators can change this file or its folder, and whatever they "
               "put there would run with those rights.\n\nInstall the program in a folder that "
               "only administrators can change, such as Program Files, and enable autorun from "
               "the installed copy.")
        .arg(QDir::toNativeSeparators(executableFilePath()));
#else
    return QStringLiteral(
               "Autorun would start %1 with your rights at every log-on, but users other than "
               "you and root can change this file or a folder above it, and whatever they put "
               "there would run as you.\n\nInstall the program in a folder that only you or "
               "root can change, such as /usr/bin or a folder of your own home, and enable "
               "autorun from the installed copy.")
        .arg(executableFilePath());
#endif
}

void print(const QString& line) {
    printDiagnostic(line.toStdString());
}

} // namespace

ProgramTray::ProgramTray(Program& program, ThermalPolicy& policy,
                         std::function<std::unique_ptr<TrayHosts>()> trayHosts)
    : _program(program), _policy(policy), _makeTrayHosts(std::move(trayHosts)),
      trayIcon(std::make_unique<QGaugeTrayIcon>(
          std::pair{ORVANE_GUI::GPU_COLOR_LIMITS, ORVANE_GUI::CPU_COLOR_LIMITS})) {
    _menu = new QMenu;
    connect(_menu->addAction(QStringLiteral("Show")), &QAction::triggered, this,
            [this] { _program.showWindow(); });
    connect(_menu->addAction(QStringLiteral("History…")), &QAction::triggered, this,
            [this] { _program.showHistory(); });
    connect(_menu->addAction(QStringLiteral("Enable autorun")), &QAction::triggered, this,
            [this] { autorunTaskRun(QStringLiteral("add")); });
    connect(_menu->addAction(QStringLiteral("Disable autorun")), &QAction::triggered, this,
            [this] { autorunTaskRun(QStringLiteral("remove")); });
    _addPowerSourceMenus();
    _keepHistory = _menu->addAction(QStringLiteral("Keep history"));
    _keepHistory->setCheckable(true);
    _keepHistory->setChecked(_program.history().kept());
    connect(_keepHistory, &QAction::toggled, this,
            [this](bool keep) { _program.history().setKept(keep); });
    connect(_menu->addAction(QStringLiteral("Restore Default")), &QAction::triggered, this,
            [this] { clearAppSettings(); });
    connect(_menu->addAction(QStringLiteral("Exit")), &QAction::triggered, this,
            [this] { _program.exit(); });
    connect(&_policy, &ThermalPolicy::ticked, this, &ProgramTray::showReadings);
    connect(&_policy, &ThermalPolicy::changed, this, &ProgramTray::_showPowerSourceModes);
}

ProgramTray::~ProgramTray() {
    if (!tray) // the menu of a tray icon goes with it
        delete _menu;
}

void ProgramTray::watch() {
    if (_trayHosts)
        return;
    _trayHosts = _makeTrayHosts();
    connect(_trayHosts.get(), &TrayHosts::changed, this, &ProgramTray::_onTraysChanged);
    _onTraysChanged();
}

void ProgramTray::_onTraysChanged() {
    // The toolkit decides once, when the icon is made, whether it serves a StatusNotifierItem
    // host or an embedding tray: made before any tray exists, it would never reach a host that
    // comes later.
    if (!tray && (_trayHosts->statusNotifierHost() || _trayHosts->embeddingTray()))
        _makeTray();
    const bool shown = showsIcon();
    if (_trayIconShown == shown)
        return;
    const bool atStart = !_trayIconShown;
    _trayIconShown = shown;
    if (shown) {
        if (!atStart)
            print(QStringLiteral("System tray found: the tray icon is shown"));
        return;
    }
    print((atStart ? QStringLiteral("No system tray") : QStringLiteral("The system tray is gone")) +
          QStringLiteral(": the tray icon is shown once one appears; until then Minimize keeps "
                         "the window on the task bar"));
    // A window hidden in a tray that went away would be out of reach, and so would a program
    // started in it without a window yet.
    if (!atStart && (!_program.windowIfMade() || _program.windowIfMade()->isHidden()))
        _program.window().showMinimized();
}

void ProgramTray::_makeTray() {
    // The toolkit asks the same watcher at this moment, so it serves a host exactly when one is
    // registered now.
    _trayIsStatusNotifierItem = _trayHosts->statusNotifierHost();
    tray = new QSystemTrayIcon(this);
    const Readings& readings = _policy.readings();
    trayIcon->update({readings.gpuTemp, readings.cpuTemp});
    tray->setIcon(QIcon(new TrayIconEngine(*trayIcon)));
    if (!_trayToolTip.text().isEmpty())
        tray->setToolTip(_trayToolTip.text());
    tray->setContextMenu(_menu);
    // The tray icon does not own its menu; the menu lives exactly as long as the icon.
    connect(tray, &QObject::destroyed, [menu = _menu] { delete menu; });
    tray->show();
    emit made(tray);
    connect(tray, &QSystemTrayIcon::activated, this, &ProgramTray::onTrayIconActivated);
}

bool ProgramTray::showsIcon() const {
    if (!tray)
        return false;
    return _trayIsStatusNotifierItem ? _trayHosts->statusNotifierHost()
                                     : _trayHosts->embeddingTray();
}

void ProgramTray::onTrayIconActivated(QSystemTrayIcon::ActivationReason reason) {
    // A StatusNotifierItem host sends its primary activation (a click, a double click or a key,
    // as the host decides) where other trays report the clicks themselves.
    const bool open = reason == QSystemTrayIcon::DoubleClick ||
                      (reason == QSystemTrayIcon::Trigger && _trayIsStatusNotifierItem);
    if (open)
        _program.showWindow();
}

void ProgramTray::showReadings(const Readings& readings) {
    QString modeShown = modeLabel(_policy.mode());
    if (const auto& now = _policy.firmwareNow())
        modeShown += QStringLiteral(" (the firmware now: %1)").arg(*now);
    // Each new icon or tool-tip costs the tray host a redraw (an X round trip, a message to a
    // StatusNotifierItem host): a steady reading sends neither.
    // Until a tray exists the readings and the text are only kept, for the icon made then: the
    // first drawing loads the digits' font, which nothing before needs.
    if (tray && trayIcon->update({readings.gpuTemp, readings.cpuTemp}))
        tray->setIcon(QIcon(new TrayIconEngine(*trayIcon)));
    if (_trayToolTip.update(
            {{QStringLiteral("GPU"), DOVOThermal::GPUFanIdx, readings.gpuTemp, readings.gpuRpm},
             {QStringLiteral("CPU"), DOVOThermal::CPUFanIdx, readings.cpuTemp, readings.cpuRpm}},
            _policy.fanCount(), modeShown) &&
        tray)
        tray->setToolTip(_trayToolTip.text());
}

void ProgramTray::_addPowerSourceMenus() {
    const auto addMenu = [this](const QString& title, bool onBattery) {
        QMenu* menu = _menu->addMenu(title);
        menu->setToolTipsVisible(true);
        auto* group = new QActionGroup(menu);
        const auto add = [&](const QString& label, std::optional<ThermalMode> mode) {
            QAction* action = menu->addAction(label);
            action->setCheckable(true);
            action->setData(mode ? modeName(*mode) : KEEP);
            if (const auto why = mode ? _policy.unavailable(*mode) : std::nullopt) {
                action->setEnabled(false);
                action->setToolTip(*why);
            }
            group->addAction(action);
            connect(action, &QAction::triggered, this,
                    [this, onBattery, mode] { _policy.setPowerSourceMode(onBattery, mode); });
        };
        add(QStringLiteral("Keep as it is"), std::nullopt);
        for (const ThermalMode mode : THERMAL_MODES)
            add(modeLabel(mode), mode);
        return menu;
    };
    _batteryMenu = addMenu(QStringLiteral("On battery"), true);
    _chargerMenu = addMenu(QStringLiteral("On charger"), false);
    _showPowerSourceModes();
}

void ProgramTray::_showPowerSourceModes() {
    for (const bool onBattery : {true, false}) {
        const auto& mode = _policy.powerSourceMode(onBattery);
        const QString value = mode ? modeName(*mode) : KEEP;
        for (QAction* action : (onBattery ? _batteryMenu : _chargerMenu)->actions())
            action->setChecked(action->data().toString() == value);
    }
}

void ProgramTray::clearAppSettings() {
    const bool reset = confirm(QStringLiteral("Reset to Default"),
                               QStringLiteral("Do you want to reset all settings to default?"),
                               std::pair{QStringLiteral("Reset"), QStringLiteral("Cancel")})
                           .first;
    // Every key goes, the close choice included, so the next close asks again.
    if (!reset)
        return;
    _policy.restoreDefaults();
    _program.history().reloadSwitch();
    _keepHistory->setChecked(_program.history().kept());
}

void ProgramTray::autorunTaskRun(const QString& action) {
    const int err = autorunTask(action);
    if (err == AUTORUN_TEMPLATE_UNUSABLE) {
        // Reported on stdout by autorunTask; there is no task to speak of.
    } else if (err != 0 && action == QLatin1String("add")) {
        alert(QStringLiteral("Error"),
              QStringLiteral("Failed to %1 autorun task. Error=%2").arg(action).arg(err),
              QMessageBox::Critical, addFailureAdvice(err));
    } else {
        alert(QStringLiteral("Success"),
              QStringLiteral("Autorun on system startup %1")
                  .arg(action == QLatin1String("add") ? QStringLiteral("Enabled")
                                                      : QStringLiteral("Disabled")),
              QMessageBox::Information);
    }
    // A window started in the tray is still minimized; the box must not leave it on the
    // taskbar.
    if (ORVANE_GUI* window = _program.windowIfMade(); window && window->isMinimized()) {
        window->showMinimized();
        window->minimizeToTray();
    }
}
