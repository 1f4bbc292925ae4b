// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Autorun.h"
#include "Dialogs.h"
#include "FailsafeClock.h"
#include "ProcessEnd.h"
#include "Resources.h"
#include "SettingsStore.h"
#include "TrayToolTip.h"

#include <QString>
#include <QStringList>
#include <QSystemTrayIcon>
#include <QVariantList>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

// Builds the thermal facade and the main window, shows the window (or, with startMinimized,
// leaves it minimized and hidden) and runs the event loop; returns its result (AppGUI_Run.cpp).
int runApp(bool startMinimized = false);

class ControlServer;
struct ControlReply;
struct ControlState;
class DOVOThermal;
class GKeySource;
struct GKeyShortfall;
class Notifier;
class SettingsKey;
class QCheckBox;
class QComboBox;
class QGaugeTrayIcon;
class QLabel;
class QMenu;
class PowerSourceWatch;
class QPeriodic;
class QRadioButtonSet;
class ThermalUnitWidget;
class TrayHosts;

// The main window: both unit panels, the mode switch, the fail-safe row and the tray icon,
// and the policy behind them. One per process; it lives until the process ends.
class ORVANE_GUI : public QWidget {
    Q_OBJECT

public:
    // The window's mode names: the mode switch's values, the stored mode and the modes that
    // the fail-safe and the G key remember. The firmware code is the firmware mode of the
    // same name.
    struct ThermalMode {
        static inline const QString Custom = QStringLiteral("Custom");
        static inline const QString Balanced = QStringLiteral("Balanced");
        static inline const QString G_Mode = QStringLiteral("G_Mode");
        // Each mode's label and name, in the order of the mode switch.
        static inline const QList<std::pair<QString, QString>> LABELLED = {
            {QStringLiteral("Balanced"), Balanced},
            {QStringLiteral("G mode"), G_Mode},
            {QStringLiteral("Custom"), Custom}};
    };

    static inline const QString APP_NAME = QStringLiteral("Orvane");
    // project(VERSION), as the packages and the Windows version information carry it.
    static inline const QString APP_VERSION = QStringLiteral(ORVANE_VERSION);
    static inline const QString APP_DESCRIPTION =
        QStringLiteral("Thermal control for DOVO gaming laptops: temperatures, fan boost, "
                       "thermal modes and a fail-safe that forces G mode when it gets hot.");
    // Also the settings store's organization, so it stays a plain name that makes a clean
    // directory or registry key.
    static inline const QString APP_URL = QStringLiteral("orvane.app");
    static constexpr std::pair<int, int> GPU_COLOR_LIMITS{72, 85};
    static constexpr std::pair<int, int> CPU_COLOR_LIMITS{85, 95};
    static constexpr int TEMP_UPD_PERIOD_MS = 1000;
    static constexpr int FAILSAFE_GPU_TEMP = 85;
    static constexpr int FAILSAFE_CPU_TEMP = 95;
    static constexpr int FAILSAFE_TRIGGER_DELAY_SEC = 8;
    static constexpr int FAILSAFE_RESET_AFTER_TEMP_IS_OK_FOR_SEC = 60;
    // A tool that keeps changing the firmware's mode is told of at most once in this time.
    static constexpr int OUTSIDE_CHANGE_TOLD_EVERY_SEC = 60;

    // Returns with the window running (mode applied, settings loaded, first update done, timer
    // started) but not yet shown, and without the desktop's services; inTray (a start in the
    // tray) with the trays watched already.
    explicit ORVANE_GUI(DOVOThermal& dovo, bool inTray = false);
    // The trays and the G key, once: a tray icon as soon as a tray exists, and the G key's
    // listener. Each of them talks to the desktop (the session bus, a second display
    // connection), which the window's first frame does not need.
    void startDesktopServices();
    // Only reached when the event loop ends by itself: stops the listener first.
    ~ORVANE_GUI() override;

    // The exit path for every end that is not the user's Exit (the system's request, the event
    // loop's end, a library ending the process): the firmware is left in Balanced, the clean-up
    // runs and the process ends with status. Once the window has been cleaned up (its fatal box
    // is open) the process ends at once with the fatal path's status 1.
    [[noreturn]] void exitWith(int status);
    // After a resume from sleep the firmware's mode is not to be trusted: the shown mode (in
    // Custom with both fan boosts) is applied once more as a user's choice would be, with a line
    // and no notice, and the fail-safe's trigger delay starts anew.
    void reapplyAfterResume();
    // Hides the window to the tray; while no tray shows the icon it is minimized to the task
    // bar instead, so that the program stays reachable (AppGUI_Tray.cpp).
    void minimizeToTray();
    // Offers the control interface to the user's other programs (AppGUI_Control.cpp). Called
    // once the window is up: the bus's answers must not delay its first frame.
    void startControlServer();
    // Watches the power source once a mode follows it (AppGUI_PowerSource.cpp); also called
    // once the window is up, for the stored choices.
    void followPowerSource();

signals:
    // Emitted on the hot-key listener's thread; handled on the GUI thread.
    void _gModeKeySignal();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    friend class WindowTestAccess;

    // Main window (AppGUI.cpp)
    void onTrayIconActivated(QSystemTrayIcon::ActivationReason reason);
    [[noreturn]] void _errorExit(const QString& message, const QString& message2 = {});
    void _destroy();
    void _stopListenerAndTimer();
    static void _print(const QString& line);

    // Mode and fan control (AppGUI_ModeControl.cpp)
    void onModeChange(const QString& val);
    void updateFanSpeed();
    void setFanSpeed(const QString& fan, int speed);
    void _onGModeHotKeyPressed();
    void _tellGKeyShortfall(const GKeyShortfall& shortfall);
    void _toasterMessageCurrentMode(const std::optional<QString>& source = std::nullopt);
    // A mode chosen from elsewhere (a script, a panel, the power source) as a click on the mode
    // switch: the mode in force is not applied again; the notice says what changed, as the user
    // may not be looking at the window.
    void _selectModeFromElsewhere(const QString& name);
    // Why this machine cannot have the mode (Custom where no fan can be boosted); none where it
    // can.
    std::optional<QString> _modeUnavailable(const QString& name) const;
    // A notice of a series replaces the one that series showed last.
    void toasterMessage(const QStringList& lines, bool expire = true, const QString& series = {});
    // Another program changed the firmware's mode or boosts (HOLDS: what it holds now): told, and
    // G mode written again while the fail-safe holds it; otherwise the change is shown and the
    // user's choice kept until the user or a rule chooses a mode.
    void _onFirmwareChangedFromOutside(const QString& holds);
    void _showFirmwareNow();

    // Periodic update and fail-safe (AppGUI_Failsafe.cpp)
    void updateAppState();
    void updFailsafeIndicator();
    void onLimitGPUChange();
    void onLimitCPUChange();
    void onFailsafeCB();
    void _restartFailsafeWait();
    // While the fail-safe holds G mode, a mode chosen from outside the window (BY names who, for
    // the line) is the one its reset restores; G mode itself is then kept, with nothing to
    // restore. Returns whether the fail-safe held G mode and so took the choice.
    bool _chooseForTheFailsafeReset(const QString& name, const QString& by);

    // Settings (AppGUI_Settings.cpp)
    void _saveAppSettings();
    void _loadAppSettings();
    void clearAppSettings();
    // A stored value's plain text, or nothing when it is absent or not plain: a value that is not
    // plain text or a number is never used, and is told with one line ending in what is used
    // instead.
    std::optional<QString>
    _storedText(const SettingsKey& key,
                const QString& instead = QStringLiteral("the default is used")) const;
    // A stored flag: on or off where the store clearly says so, nothing otherwise. A value that
    // is neither is told with one line ending in what is kept instead ("the fail-safe stays on").
    std::optional<bool> _storedFlag(const SettingsKey& key, const QString& kept) const;
    // Writes the store's changes at once; the first failure after a save that worked is told
    // with one line and one notice.
    void _syncAppSettings();

    // Tray icon (AppGUI_Tray.cpp): made once a tray exists, since the toolkit decides on its
    // first icon which kind of tray it serves for the rest of the run.
    void _watchTrays();
    void _onTraysChanged();
    void _makeTray();
    bool _trayShowsIcon() const;

    // Control interface (AppGUI_Control.cpp): a client's requests act as the window's own
    // controls do; every change of what it shows is published.
    ControlState _controlState() const;
    // A client's requests only record what is wished, however fast they come: one queued
    // apply carries out the last, as the window's controls would.
    ControlReply _setModeFromControl(const QString& word);
    ControlReply _toggleGModeFromControl();
    ControlReply _wishFromControl(const QString& name);
    void _applyControlWish();
    void _publishControlState();

    // Modes that follow the power source (AppGUI_PowerSource.cpp): the tray menu's choices for
    // battery and charger, stored; a change of source selects its mode as the user would.
    struct PowerSourceMode {
        QMenu* menu = nullptr;
        std::optional<QString> name; // none: keep the mode as it is
    };
    void _addPowerSourceMenus();
    void _loadPowerSourceModes();
    void _choosePowerSourceMode(PowerSourceMode& mode, const QString& value);
    void _applyPowerSourceMode();

    // Exit (AppGUI_CloseExit.cpp)
    [[noreturn]] void onExit();

    // Autorun entries (AppGUI_Autorun.cpp)
    void autorunTaskRun(const QString& action);

    // One notifier for the whole process, made before the first window.
    static std::unique_ptr<Notifier> _toaster;
    // What tests replace, all in one form: makers the window calls. The clock is read at every
    // update, the notifier made once per process, the G key's source once per window (none
    // when the maker returns none), the power source's watch once a mode follows it. The defaults
    // are the system's.
    struct Seams {
        std::function<FailsafeInstant()> failsafeClock;
        std::function<std::unique_ptr<Notifier>()> notifier;
        std::function<std::unique_ptr<GKeySource>(std::function<void()> keyPressed,
                                                  std::function<void(const GKeyShortfall&)>)>
            gKeySource;
        std::function<std::unique_ptr<TrayHosts>()> trayHosts;
        std::function<std::unique_ptr<PowerSourceWatch>(std::function<void(bool onBattery)>)>
            powerSourceWatch;
    };
    static Seams _seams;

    DOVOThermal& _dovo;
    SettingsStore settings;
    std::unique_ptr<QGaugeTrayIcon> trayIcon;
    QMenu* menu = nullptr;           // not owned by the tray icon; deleted with it
    QSystemTrayIcon* tray = nullptr; // none until a tray exists
    std::unique_ptr<TrayHosts> _trayHosts;
    // Qt reports a StatusNotifierItem host's primary activation as a single click.
    bool _trayIsStatusNotifierItem = false;
    std::optional<bool> _trayIconShown; // unknown before the first look at the trays
    TrayToolTip _trayToolTip;           // also for a tray icon made later
    ThermalUnitWidget* _thermalGPU = nullptr;
    ThermalUnitWidget* _thermalCPU = nullptr;
    QRadioButtonSet* _modeSwitch = nullptr;
    QLabel* failsafeIndicator = nullptr;
    QComboBox* _limitTempGPU = nullptr;
    QComboBox* _limitTempCPU = nullptr;
    QCheckBox* _failsafeCB = nullptr;
    QLabel* _firmwareNow = nullptr;          // shows _firmwareChangedFromOutside
    std::unique_ptr<GKeySource> gModeHotKey; // none when the maker gives none
    bool _desktopServicesStarted = false;
    std::unique_ptr<QPeriodic> _updateGaugesTask;
    std::unique_ptr<ControlServer> _controlServer; // none until started, or when unavailable
    // The mode a client asked for last, until the apply queued for it runs.
    std::optional<QString> _controlWish;

    PowerSourceMode _batteryMode;
    PowerSourceMode _chargerMode;
    std::optional<bool> _onBattery; // unknown until the watch tells
    bool _powerSourceWatched = false;
    std::unique_ptr<PowerSourceWatch> _powerSourceWatch; // none when it cannot be watched

    // The last update's readings, absent ones as such (the panels keep showing the last value);
    // also what a tray icon made later shows first.
    struct Readings {
        std::optional<int> gpuTemp, gpuRpm, cpuTemp, cpuRpm;
    };
    Readings _readings;

    // The thresholds in force; they start at the defaults and follow the combo boxes.
    int _failsafeGPUTemp = FAILSAFE_GPU_TEMP;
    int _failsafeCPUTemp = FAILSAFE_CPU_TEMP;
    bool _failsafeOn = true;
    std::optional<FailsafeInstant> _failsafeTempIsHighTs; // absent: no high reading recorded
    std::optional<double> _failsafeTempIsHighStartTs;     // monotonic
    std::optional<QString> _failsafeTrippedPrevModeStr;
    std::optional<QString> _gModeKeyPrevModeStr;
    // What another program left the firmware in, until a mode is chosen here.
    std::optional<QString> _firmwareChangedFromOutside;
    std::optional<double> _outsideChangeToldAt; // monotonic, on the fail-safe's clock
    // What the settings file was last given by the tick's save.
    struct SavedSettings {
        QString mode;
        int cpuFanSpeed, gpuFanSpeed, cpuThresholdTemp, gpuThresholdTemp;
        bool failsafeOn;
        bool operator==(const SavedSettings&) const = default;
    };
    std::optional<SavedSettings> _prevSavedSettings;
    // A save has failed and none has worked since: the failure is not told again.
    bool _settingsUnsaved = false;
    // Set by the clean-up: a hot-key press or slider change still queued while the fatal box
    // is open must not reach the firmware any more.
    bool _cleanedUp = false;
};
