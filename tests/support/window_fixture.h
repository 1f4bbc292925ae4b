// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Shared by the window suites: the real program with its window on a simulated laptop, with the
// process end, the notifier, the fail-safe clock and the message boxes under the test's control.

#include "AppGUI.h"
#include "ControlServer.h"
#include "DOVOThermal.h"
#include "Diagnostics.h"
#include "GKeySource.h"
#include "Notifier.h"
#include "PlatformError.h"
#include "PowerSource.h"
#include "ProcessEnd.h"
#include "Program.h"
#include "ProgramTray.h"
#include "QRadioButtonSet.h"
#include "ThermalUnitWidget.h"
#include "TrayHosts.h"
#include "policy_fixture.h"
#include "sim/SimulatedFirmware.h"
#include "window_store.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

// Thrown by the replaced process end.
struct ProcessEnded {
    int status;
};

// The desktop's trays as the test sets them; by default an embedding tray, as on X11 and Windows.
class FakeTrayHosts : public TrayHosts {
public:
    bool statusNotifierHost() const override { return host; }
    bool embeddingTray() const override { return embedding; }
    void set(bool statusNotifierHost, bool embeddingTray) {
        host = statusNotifierHost;
        embedding = embeddingTray;
        emit changed();
    }
    bool host = false, embedding = true;
};

struct RecordingNotifier : Notifier {
    std::shared_ptr<std::vector<Notice>> notices = std::make_shared<std::vector<Notice>>();
    void show(const Notice& notice) override { notices->push_back(notice); }
    void closeLasting() override {}
};

// The window's names of the modes, as its mode switch and the store hold them.
namespace ModeName {
inline const QString Balanced = modeName(ThermalMode::Balanced);
inline const QString G_Mode = modeName(ThermalMode::G_Mode);
inline const QString Custom = modeName(ThermalMode::Custom);
} // namespace ModeName

// Reaches the private parts of the program and its window; declared a friend by both.
class WindowTestAccess {
public:
    explicit WindowTestAccess(Program& program) : p(program) {}

    QRadioButtonSet* modeSwitch() const { return w()._modeSwitch; }
    QString mode() const { return w()._modeSwitch->getChecked().value_or(QString()); }
    QRadioButton* modeButton(const QString& label) const {
        for (auto* button : w()._modeSwitch->findChildren<QRadioButton*>())
            if (button->text() == label)
                return button;
        return nullptr;
    }
    ThermalUnitWidget* gpu() const { return w()._thermalGPU; }
    ThermalUnitWidget* cpu() const { return w()._thermalCPU; }
    QComboBox* limitGPU() const { return w()._limitTempGPU; }
    QComboBox* limitCPU() const { return w()._limitTempCPU; }
    QCheckBox* failsafeCB() const { return w()._failsafeCB; }
    QLabel* indicator() const { return w().failsafeIndicator; }
    QLabel* firmwareNow() const { return w()._firmwareNow; }
    QSystemTrayIcon* tray() const { return p._tray->icon(); }
    QMenu* menu() const { return p._tray->menu(); }
    // A choice in one of the tray menu's submenus ("On battery", "G mode").
    QAction* choice(const QString& menuTitle, const QString& label) const {
        for (QAction* entry : menu()->actions())
            if (entry->menu() && entry->text() == menuTitle)
                for (QAction* action : entry->menu()->actions())
                    if (action->text() == label)
                        return action;
        return nullptr;
    }
    const SettingsStore& settings() const { return p._policy.settings().store(); }
    const ThermalPolicy& policy() const { return p._policy; }
    int gpuThreshold() const { return p._policy.failsafe().gpuThreshold(); }
    int cpuThreshold() const { return p._policy.failsafe().cpuThreshold(); }
    std::optional<QString> failsafeRemembered() const {
        const auto& remembered = p._policy.failsafe().remembered();
        return remembered ? std::optional(modeName(*remembered)) : std::nullopt;
    }

    // Waits until neither panel's slider is still settling, so no late fan write can follow.
    void settleSliders() {
        for (auto* panel : {w()._thermalGPU, w()._thermalCPU})
            for (auto* timer : panel->findChildren<QTimer*>())
                QTRY_VERIFY(!timer->isActive());
    }

    ControlReply runningQueued(const ControlReply& reply) {
        runQueued();
        return reply;
    }
    void tick() { p._policy.tick(); }
    void pressGKey() { emit p._gModeKeySignal(); }
    // As a client of the control interface asks: the reply, then what the event loop's next
    // pass carries out.
    ControlReply setModeFromControl(const QString& word) {
        return runningQueued(p._setModeFromControl(word));
    }
    ControlReply toggleGModeFromControl() { return runningQueued(p._toggleGModeFromControl()); }
    // Requests that arrive within one pass of the event loop, as a flood's do: the replies,
    // and nothing carried out until runQueued().
    ControlReply receiveSetMode(const QString& word) { return p._setModeFromControl(word); }
    ControlReply receiveToggleGMode() { return p._toggleGModeFromControl(); }
    void runQueued() { QCoreApplication::sendPostedEvents(&p._clientRequests, QEvent::MetaCall); }
    // A click on the mode switch, whatever it shows.
    void onModeChange(const QString& mode) {
        p._policy.choose(*modeNamed(mode), ThermalPolicy::Origin::Click);
    }
    void closeEvent(QCloseEvent* event) { w().closeEvent(event); }
    void onExit() { p.exit(); }
    void clearAppSettings() { p._tray->clearAppSettings(); }
    void autorunTaskRun(const QString& action) { p._tray->autorunTaskRun(action); }

    // The program's seams, all replaced in one form: a maker the program calls.
    static void setClock(FailsafeClock clock) { Program::_seams.failsafeClock = std::move(clock); }
    // Also drops the notifier made so far, so that the next program makes its own.
    static void setNotifier(std::function<std::unique_ptr<Notifier>()> notifier) {
        Program::_seams.notifier = std::move(notifier);
        dropNotifier();
    }
    static void dropNotifier() { Program::_toaster.reset(); }
    // A maker that returns none builds programs without a listener.
    static void setGKeySource(decltype(Program::Seams::gKeySource) gKeySource) {
        Program::_seams.gKeySource = std::move(gKeySource);
    }
    static void setTrayHosts(std::function<std::unique_ptr<TrayHosts>()> trayHosts) {
        Program::_seams.trayHosts = std::move(trayHosts);
    }
    static void setPowerSourceWatch(decltype(Program::Seams::powerSourceWatch) watch) {
        Program::_seams.powerSourceWatch = std::move(watch);
    }

    bool windowMade() const { return p.windowIfMade() != nullptr; }

private:
    // The window, made at the first look.
    ORVANE_GUI& w() const { return p.window(); }

    Program& p;
};

// What a message box showed, and how it was answered.
struct SeenBox {
    QString title, text, informativeText;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
    bool hasCheckBox = false;
};

// Answers the next modal message box from the event loop: ticks its check box when asked,
// then clicks the button with the label, or presses Escape when the label is empty.
class BoxAnswerer {
public:
    void answer(const QString& buttonLabel, bool tick = false) {
        _seen.reset();
        QTimer::singleShot(0, [this, buttonLabel, tick] { tryAnswer(buttonLabel, tick, 500); });
    }
    std::optional<SeenBox> seen() const { return _seen; }

private:
    void tryAnswer(const QString& label, bool tick, int triesLeft) {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            if (triesLeft > 0) // the box is not open yet: look again at the next turn
                QTimer::singleShot(1, [=, this] { tryAnswer(label, tick, triesLeft - 1); });
            return;
        }
        SeenBox seen{box->windowTitle(), box->text(), box->informativeText(),
                     box->icon(),        {},          box->checkBox() != nullptr};
        for (auto* button : box->buttons())
            seen.buttons << button->text();
        _seen = seen;
        if (tick && box->checkBox())
            box->checkBox()->setChecked(true);
        if (label.isEmpty()) {
            QTest::keyClick(box, Qt::Key_Escape);
            return;
        }
        for (auto* button : box->buttons())
            if (button->text() == label) {
                button->click();
                return;
            }
        box->reject();
    }

    std::optional<SeenBox> _seen;
};

// The simulated laptop, the captured lines and notices, and the window on top of them.
class WindowFixture {
public:
    explicit WindowFixture(const std::string& profile = TEST_PROFILE)
        : sim(SimulatedFirmware::fromProfileText(profile)), dovo(makeSimulatedThermal(sim)) {
        sim->clearCalls();
        WindowTestAccess::setNotifier([notices = notices] {
            auto toaster = std::make_unique<RecordingNotifier>();
            toaster->notices = notices;
            return toaster;
        });
        // The listener has suites of its own; a window here gets its G key from pressGKey().
        WindowTestAccess::setGKeySource(
            [](GKeySource::Pressed, GKeySource::Shortfall) { return nullptr; });
        setDiagnosticSink([lines = lines](std::string_view line) {
            lines->append(QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size())));
        });
        setProcessEndForTesting([](int status) { throw ProcessEnded{status}; });
        WindowTestAccess::setTrayHosts([trays = trays, start = trayAtStart] {
            auto hosts = std::make_unique<FakeTrayHosts>();
            std::tie(hosts->host, hosts->embedding) = *start;
            *trays = hosts.get();
            return hosts;
        });
    }
    ~WindowFixture() {
        program.reset();
        setDiagnosticSink(nullptr);
        setProcessEndForTesting({});
    }

    // The program with its window made, as a start outside the tray makes it.
    ORVANE_GUI& build() {
        program = std::make_unique<Program>(*dovo);
        window = &program->window();
        // As the program does once the window is drawn.
        program->startDesktopServices();
        return *window;
    }
    // The program as a start in the tray makes it: the trays watched, no window.
    Program& buildInTray() {
        program = std::make_unique<Program>(*dovo, true);
        program->startDesktopServices();
        return *program;
    }
    WindowTestAccess access() { return WindowTestAccess(*program); }

    // The lines printed so far.
    QStringList printed() const { return *lines; }
    QStringList printedMatching(const QString& prefix) const {
        QStringList result;
        for (const auto& line : *lines)
            if (line.startsWith(prefix))
                result << line;
        return result;
    }

    // The firmware calls of one method, as argument words.
    std::vector<std::uint32_t> words(const std::string& method) const {
        return firmwareWords(*sim, method);
    }
    // Mode applications (operation 1) and fan boosts (operation 2).
    std::vector<std::uint32_t> controlWords(int operation) const {
        return firmwareControlWords(*sim, operation);
    }

    std::shared_ptr<SimulatedFirmware> sim;
    std::unique_ptr<DOVOThermal> dovo;
    std::shared_ptr<QStringList> lines = std::make_shared<QStringList>();
    std::shared_ptr<std::vector<Notice>> notices = std::make_shared<std::vector<Notice>>();
    std::unique_ptr<Program> program;
    ORVANE_GUI* window = nullptr; // the program's
    // The trays the next window finds (StatusNotifierItem host, embedding tray), and the ones
    // the built window watches.
    std::shared_ptr<std::pair<bool, bool>> trayAtStart =
        std::make_shared<std::pair<bool, bool>>(false, true);
    std::shared_ptr<FakeTrayHosts*> trays = std::make_shared<FakeTrayHosts*>(nullptr);
};
