#pragma once

#include "Autorun.h"
#include "Dialogs.h"
#include "ProcessEnd.h"
#include "Resources.h"
#include "SettingsStore.h"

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
// leaves it minimized and hidden) and runs the event loop; returns its result.
int runApp(bool startMinimized = false);

class DOVOThermal;
class HotKey;
class Notifier;
class QCheckBox;
class QComboBox;
class QGaugeTrayIcon;
class QLabel;
class QMenu;
class QPeriodic;
class QRadioButtonSet;
class ThermalUnitWidget;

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
    };

    static inline const QString APP_NAME = QStringLiteral("Orvane");
    static inline const QString APP_VERSION = QStringLiteral("1.6.2");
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

    // Returns with the window fully running (mode applied, settings loaded, first update
    // done, timer and hot-key listener started) but not yet shown.
    explicit ORVANE_GUI(DOVOThermal& dovo);
    // Only reached when the event loop ends by itself: stops the listener first.
    ~ORVANE_GUI() override;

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

    // Mode and fan control (ModeControl.cpp)
    void onModeChange(const QString& val);
    void updateFanSpeed();
    void setFanSpeed(const QString& fan, int speed);
    void _onGModeHotKeyPressed();
    void _toasterMessageCurrentMode(const std::optional<QString>& source = std::nullopt);
    void toasterMessage(const QStringList& lines, bool expire = true);

    // Periodic update and fail-safe (Failsafe.cpp)
    void updateAppState();
    void updFailsafeIndicator();
    void onLimitGPUChange();
    void onLimitCPUChange();
    void onFailsafeCB();
    static double _now();

    // Settings (AppSettings.cpp)
    void _saveAppSettings();
    void _loadAppSettings();
    void clearAppSettings();
    // Writes the store's changes at once; the first failure after a save that worked is told
    // with one line and one notice.
    void _syncAppSettings();

    // Exit (CloseExit.cpp)
    [[noreturn]] void onExit();

    // Autorun entries (AutorunTaskRun.cpp)
    void autorunTaskRun(const QString& action);

    // One notifier for the whole process, made before the first window.
    static std::unique_ptr<Notifier> _toaster;
    // The fail-safe's wall clock in seconds since the epoch; replaceable for tests.
    static std::function<double()> _failsafeClock;

    DOVOThermal& _dovo;
    SettingsStore settings;
    std::unique_ptr<QGaugeTrayIcon> trayIcon;
    QMenu* menu = nullptr; // not owned by the tray icon; deleted with it
    QSystemTrayIcon* tray = nullptr;
    ThermalUnitWidget* _thermalGPU = nullptr;
    ThermalUnitWidget* _thermalCPU = nullptr;
    QRadioButtonSet* _modeSwitch = nullptr;
    QLabel* failsafeIndicator = nullptr;
    QComboBox* _limitTempGPU = nullptr;
    QComboBox* _limitTempCPU = nullptr;
    QCheckBox* _failsafeCB = nullptr;
    std::unique_ptr<HotKey> gModeHotKey;
    std::unique_ptr<QPeriodic> _updateGaugesTask;

    // The thresholds in force; they start at the defaults and follow the combo boxes.
    int _failsafeGPUTemp = FAILSAFE_GPU_TEMP;
    int _failsafeCPUTemp = FAILSAFE_CPU_TEMP;
    bool _failsafeOn = true;
    double _failsafeTempIsHighTs = 0;
    std::optional<double> _failsafeTempIsHighStartTs;
    std::optional<QString> _failsafeTrippedPrevModeStr;
    std::optional<QString> _gModeKeyPrevModeStr;
    QVariantList _prevSavedSettingsValues;
    // A save has failed and none has worked since: the failure is not told again.
    bool _settingsUnsaved = false;
    // Set by the clean-up: a hot-key press or slider change still queued while the fatal box
    // is open must not reach the firmware any more.
    bool _cleanedUp = false;
};
