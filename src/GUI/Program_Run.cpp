// SPDX-License-Identifier: GPL-3.0-or-later
#include "AppColors.h"
#include "AppGUI.h"
#include "ApplicationObject.h"
#include "AutorunHeal.h"
#include "CrashEnd.h"
#include "DOVOThermal.h"
#include "Dialogs.h"
#include "FirstFrame.h"
#include "ProcessEnd.h"
#include "Program.h"
#include "SystemEnd.h"
#include "SystemResume.h"

#include <QPointer>
#include <QTimer>
#include <exception>
#include <memory>
#include <vector>

namespace {

// The program once it runs: every end of the program takes its exit path.
QPointer<Program> runningProgram;

[[noreturn]] void endOnRequest(int status) {
    if (runningProgram)
        runningProgram->exitWith(status);
    // Before the program runs, an event loop runs only in a fatal box, which ends with status 1.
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
    // Before the policy applies the stored mode: a crash leaves no exit path to undo it.
    std::vector<CrashWrite> crashWrites;
    for (PreparedWrite& write : dovo->prepareBalancedWrites())
        crashWrites.push_back({write.fd, std::move(write.text)});
    makeCrashWrites(std::move(crashWrites));
#endif

    // Declared last, so it goes first should the event loop ever end by itself.
    Program program(*dovo, startMinimized);
    runningProgram = &program;
    program.setWindowStyleSheet(appStyleSheet());
    // Outside the tray the window is made here, before the exit call's handler is set below: it
    // runs before what was made until then is destroyed.
    if (!startMinimized)
        program.window();
    // The event loop's own end (on Windows also the end of the session, announced through it)
    // leaves the firmware as Exit does.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, &program, [] { endOnRequest(0); });
    // The toolkit ends the program when its display connection breaks: a failure, hence status
    // 1. On X11 it calls exit(), whose handler is registered late, so that it runs before the
    // toolkit's objects made so far are destroyed; on Wayland it calls _exit() right after its
    // warning, which is the last moment to act.
    const auto displayLost = [] {
        if (!runningProgram)
            return;
        // No event loop may run any more (a nested one would let the toolkit end the process
        // again, from inside this handler): this makes every later one return at once.
        QCoreApplication::exit(1);
        endOnRequest(1);
    };
    onExitCall(displayLost);
    onWaylandConnectionLoss(displayLost);

    // What the first frame of the window (or, in the tray, the icon) does not need: the desktop's
    // services, each a round trip or more to the session or system bus; a log-on entry left by
    // another copy of the program follows this one (on Windows a query of the Task Scheduler); what
    // the program offers other programs, and what it watches of theirs. None starts once the
    // process is ending: its last steps may run an event loop.
    const auto startTheRest = [&program] {
        if (processEnding())
            return;
        program.startDesktopServices();
        onSystemResume([] {
            if (runningProgram && !processEnding())
                runningProgram->reapplyAfterResume();
        });
        healAutorun();
        program.startControlServer();
        program.followPowerSource();
    };
    if (startMinimized) {
        // In the tray the icon is the first frame, and the trays, watched since the program was
        // made, are all it needs: the window is made the first time it is shown, unless no tray
        // shows the icon.
        program.showInTray();
        QTimer::singleShot(0, &program, startTheRest);
    } else {
        ORVANE_GUI& window = program.window();
        window.show();
        afterFirstFrame(window, startTheRest);
    }
    return QApplication::exec();
}
