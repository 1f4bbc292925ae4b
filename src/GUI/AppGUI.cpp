// SPDX-License-Identifier: GPL-3.0-or-later
#include "AppGUI.h"

#include "ControlServer.h"
#include "DOVOThermal.h"
#include "Diagnostics.h"
#include "Dialogs.h"
#include "GKeySource.h"
#include "Notifier.h"
#include "PowerSource.h"
#include "ProcessEnd.h"
#include "QGaugeTrayIcon.h"
#include "QPeriodic.h"
#include "QRadioButtonSet.h"
#include "Resources.h"
#include "ThermalUnitWidget.h"
#include "TrayHosts.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <exception>

std::unique_ptr<Notifier> ORVANE_GUI::_toaster;

ORVANE_GUI::Seams ORVANE_GUI::_seams{
    .failsafeClock = &programClock,
    .notifier = [] { return Notifier::create(APP_NAME); },
    .gKeySource = &GKeySource::create,
    .trayHosts = &TrayHosts::system,
    .powerSourceWatch = &PowerSourceWatch::start,
};

namespace {

// A hardware name, or the fall-back when the platform knows none or the query fails.
QString unitTitle(DOVOThermal& dovo, std::size_t fanIdx, const QString& fallback) {
    try {
        if (const auto name = dovo.getHardwareName(fanIdx); name && !name->empty())
            return QString::fromStdString(*name);
    } catch (const std::exception&) {
    }
    return fallback;
}

QComboBox* thresholdBox(int first, int last, const QString& toolTip) {
    auto* box = new QComboBox;
    for (int temp = first; temp <= last; ++temp)
        box->addItem(QString::number(temp));
    box->setToolTip(toolTip);
    return box;
}

} // namespace

ORVANE_GUI::ORVANE_GUI(DOVOThermal& dovo, bool inTray)
    : QWidget(nullptr), _dovo(dovo), settings(APP_URL, QStringLiteral("DOVO")) {
    if (!_toaster) {
        _toaster = _seams.notifier();
        // The notifier may hold a bus connection: let it go while the application still exists.
        qAddPostRoutine([] { _toaster.reset(); });
    }
    _print(QStringLiteral("Settings location: ") + settings.fileName());
    if (const auto& unusable = settings.unusable()) {
        // Said once here: the saves of this run fail for this same reason.
        _print(QStringLiteral("Settings are not saved in this run: ") + *unusable);
        toasterMessage({QStringLiteral("Settings cannot be saved"), settings.fileName()});
        _settingsUnsaved = true;
    }
    if (const auto& gap = _dovo.watchGap()) {
        // The discovery printed the channels; this says it to whoever never reads the output,
        // and stays until dismissed.
        toasterMessage(
            {QStringLiteral("Fan pairing incomplete"),
             QStringLiteral("The fail-safe cannot watch ") + QString::fromStdString(gap->units)},
            false);
    }
    if (const auto& guess = _dovo.pairingGuess()) {
        toasterMessage({QStringLiteral("Fan pairing guessed"),
                        QStringLiteral("No label says which unit ") +
                            QString::fromStdString(*guess) +
                            QStringLiteral(" belongs to: the fail-safe holds every unlabelled "
                                           "sensor against the lower threshold")},
                       false);
    }
    // Every save writes at once; what a failed one left gets a last try however the process ends.
    addProcessEndStep([window = QPointer<ORVANE_GUI>(this)] {
        if (window)
            window->settings.save();
    });

    setFixedSize(600, 0);
    setWindowFlags(Qt::Window | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setWindowIcon(programIcon());
    // The About box is mouseReleaseEvent.

    trayIcon = std::make_unique<QGaugeTrayIcon>(std::pair{GPU_COLOR_LIMITS, CPU_COLOR_LIMITS});

    menu = new QMenu;
    connect(menu->addAction(QStringLiteral("Show")), &QAction::triggered, this,
            &QWidget::showNormal);
    connect(menu->addAction(QStringLiteral("Enable autorun")), &QAction::triggered, this,
            [this] { autorunTaskRun(QStringLiteral("add")); });
    connect(menu->addAction(QStringLiteral("Disable autorun")), &QAction::triggered, this,
            [this] { autorunTaskRun(QStringLiteral("remove")); });
    _addPowerSourceMenus();
    connect(menu->addAction(QStringLiteral("Restore Default")), &QAction::triggered, this,
            [this] { clearAppSettings(); });
    connect(menu->addAction(QStringLiteral("Exit")), &QAction::triggered, this,
            [this] { onExit(); });

    // Started in the tray, the icon is the first frame: the tray host docks it while the rest
    // of the window is built.
    if (inTray)
        _watchTrays();

    setObjectName(QStringLiteral("QMainWindow"));
    setWindowTitle(APP_NAME);

    _thermalGPU = new ThermalUnitWidget(this, unitTitle(_dovo, DOVOThermal::GPUFanIdx, "GPU"),
                                        {0, 95}, GPU_COLOR_LIMITS, {0, 5500}, {120, 20});
    _thermalCPU = new ThermalUnitWidget(this, unitTitle(_dovo, DOVOThermal::CPUFanIdx, "CPU"),
                                        {0, 110}, CPU_COLOR_LIMITS, {0, 5500}, {120, 20});
    auto* lTherm = new QHBoxLayout;
    lTherm->addWidget(_thermalGPU);
    lTherm->addWidget(_thermalCPU);

    _modeSwitch = new QRadioButtonSet(nullptr, QString(), ThermalMode::LABELLED);
    if (const auto why = _modeUnavailable(ThermalMode::Custom)) {
        _modeSwitch->setOptionDisabled(ThermalMode::Custom, *why);
        _print(*why);
    }
    _firmwareNow = new QLabel;
    _firmwareNow->hide();

    failsafeIndicator = new QLabel;
    updFailsafeIndicator();

    _limitTempGPU = thresholdBox(50, 90, QStringLiteral("Threshold GPU temp"));
    _limitTempCPU = thresholdBox(50, 100, QStringLiteral("Threshold CPU temp"));
    // Connected only now, so filling the boxes ran no handler.
    connect(_limitTempGPU, &QComboBox::currentIndexChanged, this, &ORVANE_GUI::onLimitGPUChange);
    connect(_limitTempCPU, &QComboBox::currentIndexChanged, this, &ORVANE_GUI::onLimitCPUChange);

    _failsafeCB = new QCheckBox(QStringLiteral("Fail-safe"));
    _failsafeCB->setToolTip(QStringLiteral("Switch to G-mode (fans on max) when GPU temp reaches "
                                           "%1°C or CPU reaches %2°C")
                                .arg(FAILSAFE_GPU_TEMP)
                                .arg(FAILSAFE_CPU_TEMP));
    connect(_failsafeCB, &QCheckBox::toggled, this, &ORVANE_GUI::onFailsafeCB);
    _failsafeCB->setChecked(_failsafeOn);

    auto* failsafeBox = new QHBoxLayout;
    failsafeBox->addWidget(_failsafeCB);
    failsafeBox->addWidget(_limitTempGPU);
    failsafeBox->addWidget(_limitTempCPU);
    failsafeBox->addWidget(failsafeIndicator);

    auto* modeBox = new QHBoxLayout;
    modeBox->addWidget(_modeSwitch, 0, Qt::AlignLeft);
    modeBox->addWidget(new QWidget, 0, Qt::AlignRight);
    modeBox->addLayout(failsafeBox);

    auto* mainLayout = new QVBoxLayout(this);
    mainLayout->addLayout(lTherm);
    mainLayout->addLayout(modeBox);
    mainLayout->addWidget(_firmwareNow);
    mainLayout->setAlignment(Qt::AlignTop);
    mainLayout->setContentsMargins(10, 0, 10, 0);

    // Nothing to stop yet if one of the next steps is fatal.
    gModeHotKey.reset();
    _updateGaugesTask.reset();

    _thermalGPU->speedSliderChanged([this] { updateFanSpeed(); });
    _thermalCPU->speedSliderChanged([this] { updateFanSpeed(); });

    // The switch starts on its last option; with no handler attached yet this runs nothing,
    // and Balanced reaches the firmware through the one direct call.
    _modeSwitch->setChecked(ThermalMode::Balanced);
    onModeChange(ThermalMode::Balanced);
    _modeSwitch->setOnChange([this](const QString& val) { onModeChange(val); });

    _loadAppSettings();

    _updateGaugesTask =
        std::make_unique<QPeriodic>(this, TEMP_UPD_PERIOD_MS, [this] { updateAppState(); });
    updateAppState();
    _updateGaugesTask->start();
}

void ORVANE_GUI::startDesktopServices() {
    if (_desktopServicesStarted || _cleanedUp)
        return;
    _desktopServicesStarted = true;
    if (!_trayHosts)
        _watchTrays();
    gModeHotKey = _seams.gKeySource(
        [this] { emit _gModeKeySignal(); },
        [this](const GKeyShortfall& shortfall) {
            // May come from the listener's thread.
            QMetaObject::invokeMethod(
                this, [this, shortfall] { _tellGKeyShortfall(shortfall); }, Qt::QueuedConnection);
        });
    // Queued also when emitted on the GUI thread, so a press is always handled from the loop.
    connect(this, &ORVANE_GUI::_gModeKeySignal, this, &ORVANE_GUI::_onGModeHotKeyPressed,
            Qt::QueuedConnection);
    if (gModeHotKey)
        gModeHotKey->start();
}

ORVANE_GUI::~ORVANE_GUI() {
    // The listener's callback emits on this window: it must be gone before the window is.
    _stopListenerAndTimer();
    if (!tray) // the menu of a tray icon goes with it
        delete menu;
}

void ORVANE_GUI::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::RightButton)
        return;
    alert(QStringLiteral("About"), APP_NAME + QStringLiteral(" v") + APP_VERSION,
          QMessageBox::Information, APP_DESCRIPTION + QLatin1Char('\n') + APP_URL);
}

void ORVANE_GUI::onTrayIconActivated(QSystemTrayIcon::ActivationReason reason) {
    // A StatusNotifierItem host sends its primary activation (a click, a double click or a key,
    // as the host decides) where other trays report the clicks themselves.
    const bool open = reason == QSystemTrayIcon::DoubleClick ||
                      (reason == QSystemTrayIcon::Trigger && _trayIsStatusNotifierItem);
    if (!open)
        return;
    showNormal();
    activateWindow();
}

void ORVANE_GUI::_errorExit(const QString& message, const QString& message2) {
    _destroy();
    errorExit(message, message2);
}

void ORVANE_GUI::_destroy() {
    _cleanedUp = true;
    _stopListenerAndTimer();
    _print(QStringLiteral("Cleanup: done"));
}

void ORVANE_GUI::_stopListenerAndTimer() {
    if (gModeHotKey)
        gModeHotKey->stop();
    if (_updateGaugesTask)
        _updateGaugesTask->stop();
}

void ORVANE_GUI::_print(const QString& line) {
    printDiagnostic(line.toStdString());
}
