// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ClientRequests.h"
#include "History.h"
#include "ThermalPolicy.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

// Builds the thermal facade and the program, shows the window (or, with startMinimized, only the
// tray icon) and runs the event loop; returns its result (Program_Run.cpp).
int runApp(bool startMinimized = false);

class ControlServer;
struct ControlReply;
struct ControlState;
struct FanCurveRequest;
class DOVOThermal;
class GKeySource;
class HistoryWindow;
struct GKeyShortfall;
class Notifier;
class ORVANE_GUI;
class PowerSourceWatch;
class ProgramTray;
class TrayHosts;

// The running program: the thermal policy and its clients around it (the tray icon and its
// menu, the G key, the control service, the power source's and the resume's watches, the exit
// path) and the window, made the first time it is shown. One per process; it lives until the
// process ends.
class Program : public QObject {
    Q_OBJECT

public:
    // Returns with the policy running (Balanced, then the stored values applied, the first tick
    // done, the tick started) and without the desktop's services; inTray (a start in the tray)
    // with the trays watched already, and no window.
    explicit Program(DOVOThermal& dovo, bool inTray = false);
    // Only reached when the event loop ends by itself: stops the listener first.
    ~Program() override;

    ThermalPolicy& policy() { return _policy; }
    History& history() { return _history; }
    // The window, made now if it was not yet. WINDOW_STYLE is given to a window made later.
    ORVANE_GUI& window();
    ORVANE_GUI* windowIfMade() const { return _window.get(); }
    void setWindowStyleSheet(const QString& styleSheet) { _windowStyleSheet = styleSheet; }
    // The window brought back from the tray or the task bar.
    void showWindow();
    // The history view, made now if it is not open: refreshed at each tick, with the fail-safe's
    // thresholds while it is on, until it is closed (which deletes it).
    void showHistory();
    HistoryWindow* historyWindowIfOpen() const;
    // Started in the tray: the icon is all that shows; while no tray shows it, the window is
    // minimized to the task bar instead, so that the program stays reachable.
    void showInTray();

    // The trays and the G key, once: a tray icon as soon as a tray exists, and the G key's
    // listener. Each of them talks to the desktop (the session bus, a second display
    // connection), which the window's first frame does not need.
    void startDesktopServices();
    // Offers the control interface to the user's other programs (Program_Control.cpp). Called
    // once the window is up: the bus's answers must not delay its first frame.
    void startControlServer();
    // Watches the power source once a mode follows it; also called once the window is up, for
    // the stored choices.
    void followPowerSource();
    void reapplyAfterResume();

    // The user's Exit.
    [[noreturn]] void exit();
    // The exit path for every end that is not the user's Exit (the system's request, the event
    // loop's end, a library ending the process): the firmware is left in Balanced, the clean-up
    // runs and the process ends with status. Once the program has been cleaned up (its fatal box
    // is open) the process ends at once with the fatal path's status 1.
    [[noreturn]] void exitWith(int status);

signals:
    // Emitted on the hot-key listener's thread; handled on the GUI thread.
    void _gModeKeySignal();

private:
    friend class WindowTestAccess;

    void notice(const PolicyNotice& notice);
    void _tellGKeyShortfall(const GKeyShortfall& shortfall);
    [[noreturn]] void _errorExit(const QString& message, const QString& message2);
    void _destroy();

    // Control interface (Program_Control.cpp): a client's requests reach the policy, and every
    // change of what it shows is published.
    ControlState _controlState() const;
    ControlReply _setModeFromControl(const QString& word);
    ControlReply _toggleGModeFromControl();
    ControlReply _setFanCurveFromControl(const FanCurveRequest& request);
    void _publishControlState();

    // What tests replace, all in one form: makers the program calls. The clock is read at every
    // tick, the notifier made once per process, the G key's source once per program (none when
    // the maker returns none), the power source's watch once a mode follows it. The defaults
    // are the system's.
    struct Seams {
        FailsafeClock failsafeClock;
        std::function<std::unique_ptr<Notifier>()> notifier;
        std::function<std::unique_ptr<GKeySource>(std::function<void()> keyPressed,
                                                  std::function<void(const GKeyShortfall&)>)>
            gKeySource;
        std::function<std::unique_ptr<TrayHosts>()> trayHosts;
        std::function<std::unique_ptr<PowerSourceWatch>(std::function<void(bool onBattery)>)>
            powerSourceWatch;
    };
    static Seams _seams;
    // One notifier for the whole process, made before the first program.
    static std::unique_ptr<Notifier> _toaster;

    // The notices' picture, found once at the start: the exit path may run inside exit().
    const QString _noticeImage;
    ThermalPolicy _policy;
    History _history;
    ClientRequests _clientRequests{_policy};
    std::unique_ptr<ProgramTray> _tray;
    std::unique_ptr<ORVANE_GUI> _window;    // none until first shown
    QPointer<HistoryWindow> _historyWindow; // none while closed
    QString _windowStyleSheet;
    std::unique_ptr<GKeySource> gModeHotKey; // none when the maker gives none
    bool _desktopServicesStarted = false;
    std::unique_ptr<ControlServer> _controlServer; // none until started, or when unavailable
    bool _powerSourceWatched = false;
    std::unique_ptr<PowerSourceWatch> _powerSourceWatch; // none when it cannot be watched
};
