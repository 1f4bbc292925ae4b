// SPDX-License-Identifier: GPL-3.0-or-later
#include "Program.h"

#include "AppGUI.h"
#include "ControlServer.h"
#include "DOVOThermal.h"
#include "Diagnostics.h"
#include "Dialogs.h"
#include "GKeySource.h"
#include "HistoryChart.h"
#include "HistoryView.h"
#include "HistoryWindow.h"
#include "LogFileAccess.h"
#include "Notifier.h"
#include "PowerSource.h"
#include "ProcessEnd.h"
#include "ProgramTray.h"
#include "Resources.h"
#include "TrayHosts.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QPointer>

std::unique_ptr<Notifier> Program::_toaster;

namespace {

// A curve editor's cloud: where the fan ran over the last ten minutes.
constexpr qint64 CURVE_CLOUD_MS = 10 * 60 * 1000;

// The history is kept beside the log; without a folder for it (told by the log) only in memory.
std::optional<std::filesystem::path> historyFolder() {
    try {
        return logFolder();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

Program::Seams Program::_seams{
    .failsafeClock = &programClock,
    .notifier = [] { return Notifier::create(ORVANE_GUI::APP_NAME); },
    .gKeySource = &GKeySource::create,
    .trayHosts = &TrayHosts::system,
    .powerSourceWatch = &PowerSourceWatch::start,
};

Program::Program(DOVOThermal& dovo, bool inTray)
    : _noticeImage(resourcePath(GUI_ICON)),
      _policy(dovo, ORVANE_GUI::APP_URL, QStringLiteral("DOVO"), _seams.failsafeClock),
      _history(_policy, historyFolder()) {
    if (!_toaster) {
        _toaster = _seams.notifier();
        // The notifier may hold a bus connection: let it go while the application still exists.
        qAddPostRoutine([] { _toaster.reset(); });
    }
    connect(&_policy, &ThermalPolicy::noticed, this, &Program::notice);
    connect(&_policy, &ThermalPolicy::refused, this,
            [this](const QString& message, const QString& detail) { _errorExit(message, detail); });
    connect(&_policy, &ThermalPolicy::powerSourceFollowed, this, &Program::followPowerSource);
    connect(&_policy, &ThermalPolicy::changed, this, &Program::_publishControlState);
    connect(&_policy, &ThermalPolicy::ticked, this, &Program::_publishControlState);

    _policy.announce();
    _history.load();
    // Every save writes at once; what a failed one left gets a last try however the process ends.
    addProcessEndStep([program = QPointer<Program>(this)] {
        if (program)
            program->_policy.settings().saveLeftovers();
    });

    _tray = std::make_unique<ProgramTray>(*this, _policy, _seams.trayHosts);
    connect(_tray.get(), &ProgramTray::made, this,
            [](QSystemTrayIcon* icon) { _toaster->attachTrayIcon(icon); });
    // Started in the tray, the icon is the first frame: the tray host docks it while the policy
    // starts.
    if (inTray)
        _tray->watch();

    _policy.start();
}

Program::~Program() {
    // It reads this program's history.
    delete _historyWindow;
    // The listener's callback emits on this object: it must be gone before the object is.
    if (gModeHotKey)
        gModeHotKey->stop();
    _policy.stop();
}

ORVANE_GUI& Program::window() {
    if (!_window) {
        _window = std::make_unique<ORVANE_GUI>(
            _policy, ORVANE_GUI::Host{.trayShowsIcon = [this] { return _tray->showsIcon(); },
                                      .exit = [this] { exit(); },
                                      .showHistory = [this] { showHistory(); },
                                      .recentOperatingPoints =
                                          [this](FanUnit unit) {
                                              return historyOperatingPoints(
                                                  _history.store(), unit == FanUnit::GPU ? 0 : 1,
                                                  _history.now() - CURVE_CLOUD_MS);
                                          }});
        if (!_windowStyleSheet.isEmpty())
            _window->setStyleSheet(_windowStyleSheet);
    }
    return *_window;
}

void Program::showWindow() {
    ORVANE_GUI& shown = window();
    shown.showNormal();
    shown.activateWindow();
}

void Program::showHistory() {
    if (!_historyWindow) {
        auto* window = new HistoryWindow(_history.store());
        HistoryView* view = window->view();
        view->setClock([this] { return _history.now(); });
        const auto showThresholds = [this, view] {
            const Failsafe& failsafe = _policy.failsafe();
            if (failsafe.on())
                view->setFailsafeThresholds({failsafe.gpuThreshold(), failsafe.cpuThreshold()});
            else
                view->setFailsafeThresholds({});
        };
        showThresholds();
        view->refresh();
        // With the window as the receiver: the connections go with it.
        connect(&_policy, &ThermalPolicy::changed, window, showThresholds);
        connect(&_policy, &ThermalPolicy::ticked, window, [view] { view->refresh(); });
        _historyWindow = window;
    }
    _historyWindow->showNormal();
    _historyWindow->raise();
    _historyWindow->activateWindow();
}

HistoryWindow* Program::historyWindowIfOpen() const {
    return _historyWindow;
}

void Program::showInTray() {
    if (!_tray->showsIcon()) {
        ORVANE_GUI& minimized = window();
        minimized.showMinimized();
    }
}

void Program::startDesktopServices() {
    if (_desktopServicesStarted || _policy.stopped())
        return;
    _desktopServicesStarted = true;
    _tray->watch();
    gModeHotKey = _seams.gKeySource(
        [this] { emit _gModeKeySignal(); },
        [this](const GKeyShortfall& shortfall) {
            // May come from the listener's thread.
            QMetaObject::invokeMethod(
                this, [this, shortfall] { _tellGKeyShortfall(shortfall); }, Qt::QueuedConnection);
        });
    // Queued also when emitted on the GUI thread, so a press is always handled from the loop.
    connect(this, &Program::_gModeKeySignal, &_policy, &ThermalPolicy::pressGKey,
            Qt::QueuedConnection);
    if (gModeHotKey)
        gModeHotKey->start();
}

void Program::followPowerSource() {
    // Off by default: the source is watched only once a mode follows it.
    if (_policy.stopped() || _powerSourceWatched || !_policy.followsPowerSource())
        return;
    _powerSourceWatched = true;
    _powerSourceWatch =
        _seams.powerSourceWatch([this](bool onBattery) { _policy.powerSourceIs(onBattery); });
}

void Program::reapplyAfterResume() {
    _policy.resumed();
}

void Program::exit() {
    exitWith(0);
}

void Program::exitWith(int status) {
    // The firmware refused a mode: trying Balanced again could only open a second fatal box.
    if (_policy.stopped())
        endProcess(1);
    // Only the firmware and the notice from here on: this may run inside exit() (the display
    // lost), after whatever the toolkit made since the handler was set is gone (a window made
    // later, the bus library's data), and a client sees the service go with the process.
    for (QObject* view : {static_cast<QObject*>(_window.get()), static_cast<QObject*>(_tray.get()),
                          static_cast<QObject*>(_historyWindow.data())})
        if (view)
            disconnect(&_policy, nullptr, view, nullptr);
    disconnect(&_policy, &ThermalPolicy::changed, this, &Program::_publishControlState);
    disconnect(&_policy, &ThermalPolicy::ticked, this, &Program::_publishControlState);
    _policy.leaveBalanced();
    // A lasting notice (the fail-safe's G mode above all) would outlive the program and state
    // the opposite of what it leaves behind.
    _toaster->closeLasting();
    _destroy();
    endProcess(status);
}

void Program::notice(const PolicyNotice& notice) {
    Notice shown;
    shown.lines = notice.lines;
    if (!notice.lasting)
        shown.expiration = QDateTime::currentDateTime().addSecs(5);
    shown.imagePath = _noticeImage;
    shown.series = notice.series;
    _toaster->show(shown);
}

void Program::_tellGKeyShortfall(const GKeyShortfall& shortfall) {
    if (_policy.stopped())
        return;
    // Told once, maybe at log-on while nobody looks: it stays until dismissed.
    notice({{shortfall.summary, shortfall.why}, true});
}

void Program::_errorExit(const QString& message, const QString& message2) {
    _destroy();
    errorExit(message, message2);
}

void Program::_destroy() {
    if (gModeHotKey)
        gModeHotKey->stop();
    _policy.stop();
    // After the exit path's Balanced, so that the file ends with it.
    _history.save();
    printDiagnostic("Cleanup: done");
}
