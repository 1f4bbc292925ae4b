#include "AppColors.h"
#include "AppGUI.h"
#include "AppInstance.h"
#include "DOVOThermal.h"

#include <exception>
#include <memory>

namespace {

std::unique_ptr<DOVOThermal> makeThermal() {
    try {
        return std::make_unique<DOVOThermal>();
    } catch (const NoDOVOWMIClass&) {
        errorExit(QStringLiteral("DOVO WMI class not found in the system."),
                  QStringLiteral("You don't have some drivers installed or your system is not "
                                 "supported."));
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

    const std::unique_ptr<DOVOThermal> dovo = makeThermal();

    // Declared last, so it goes first should the event loop ever end by itself.
    ORVANE_GUI window(*dovo);
    window.setStyleSheet(appStyleSheet());

    if (startMinimized) {
        window.showMinimized();
        window.hide();
    } else {
        window.show();
    }
    return QApplication::exec();
}
