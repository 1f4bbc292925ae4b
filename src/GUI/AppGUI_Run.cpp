// SPDX-License-Identifier: GPL-3.0-or-later
#include "AppColors.h"
#include "AppGUI.h"
#include "ApplicationObject.h"
#include "AutorunHeal.h"
#include "CrashEnd.h"
#include "DOVOThermal.h"
#include "FirstFrame.h"
#include "ProcessEnd.h"
#include "SystemEnd.h"
#include "SystemResume.h"

#include <QPointer>
#include <QTimer>
#include <exception>
#include <memory>
#include <vector>

namespace {

// The window once it runs: every end of the program takes its exit path.
QPointer<ORVANE_GUI> runningWindow;

[[noreturn]] void endOnRequest(int status) {
    if (runningWindow)
        runningWindow->exitWith(status);
    // Before the window runs, an event loop runs only in a fatal box, which ends with status 1.
    endProcess(1);
}

std::unique_ptr<DOVOThermal> makeThermal() {
    try {
        return std::make_unique<DOVOThermal>();
    } catch (const NoDOVOWMIClass& error) {
        errorExit(QStringLiteral("DOVO WMI class not found in the system."),
                  QStringLiteral("You don't have some drivers installed or your system is not "
                                 "supported."),
                  QString::fromStdString(error.detail));
    } catch (const CannotInstDOVOWMI&) {
        errorExit(QStringLiteral("Couldn't instantiate DOVO WMI class."),
                  QStringLiteral("Make sure you're running as Admin."));
    } catch (const std::exception& error) {
        // Any other failure to reach the firmware ends the start just as clearly.
        errorExit(QString::fromLocal8Bit(error.what()));
    }
}

} // namespace

int runApp(bool startMinimized) {
    std::unique_ptr<QApplication> app;
    if (!QCoreApplication::instance())
        app = makeApplication();
    // The main window only hides on close; a message box closed while it is in the tray must
    // not end the program.
    QApplication::setQuitOnLastWindowClosed(false);
    // From here on, a signal waits for an event loop rather than ending the process at once.
    onSystemEndRequest([] {
        if (!processEnding())
            endOnRequest(0);
    });

    const std::unique_ptr<DOVOThermal> dovo = makeThermal();
#ifndef Q_OS_WIN
    // Before the window applies the stored mode: a crash leaves no exit path to undo it.
    std::vector<CrashWrite> crashWrites;
    for (PreparedWrite& write : dovo->prepareBalancedWrites())
        crashWrites.push_back({write.fd, std::move(write.text)});
    makeCrashWrites(std::move(crashWrites));
#endif

    // Declared last, so it goes first should the event loop ever end by itself.
    ORVANE_GUI window(*dovo, startMinimized);
    runningWindow = &window;
    window.setStyleSheet(appStyleSheet());
    // The event loop's own end (on Windows also the end of the session, announced through it)
    // leaves the firmware as Exit does.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, &window, [] { endOnRequest(0); });
    // The toolkit ends the program when its display connection breaks: a failure, hence status
    // 1. On X11 it calls exit(), whose handler is registered late, so that it runs before the
    // toolkit's objects made so far are destroyed; on Wayland it calls _exit() right after its
    // warning, which is the last moment to act.
    const auto displayLost = [] {
        if (!runningWindow)
            return;
        // No event loop may run any more (a nested one would let the toolkit end the process
        // again, from inside this handler): this makes every later one return at once.
        QCoreApplication::exit(1);
        endOnRequest(1);
    };
    onExitCall(displayLost);
    onWaylandConnectionLoss(displayLost);

    // What the first frame of the window does not need: the desktop's services, each a round
    // trip or more to the session or system bus; a log-on entry left by another copy of the
    // program follows this one (on Windows a query of the Task Scheduler); what the program
    // offers other programs, and what it watches of theirs.
    // None starts once the process is ending: its last steps may run an event loop.
    const auto startTheRest = [&window] {
        if (processEnding())
            return;
        window.startDesktopServices();
        onSystemResume([] {
            if (runningWindow && !processEnding())
                runningWindow->reapplyAfterResume();
        });
        healAutorun();
        window.startControlServer();
        window.followPowerSource();
    };
    if (startMinimized) {
        // In the tray the icon is the first frame, and the trays, watched since the window was
        // made, are all it needs; the window goes into one only if it shows the icon.
        window.showMinimized();
        window.minimizeToTray();
        QTimer::singleShot(0, &window, startTheRest);
    } else {
        window.show();
        afterFirstFrame(window, startTheRest);
    }
    return QApplication::exec();
}
