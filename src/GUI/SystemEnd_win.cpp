// Windows: a console's control events come on a thread of the system's own. The request runs on
// the GUI thread while this thread waits for it there: returning first would let the system end
// the process before the request has.
#include "SystemEnd.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <iostream>
#include <windows.h>

namespace {

std::function<void()>& endRequest() {
    static std::function<void()> request;
    return request;
}

BOOL WINAPI onConsoleControl(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        QMetaObject::invokeMethod(
            qApp, [] { endRequest()(); }, Qt::BlockingQueuedConnection);
        return TRUE;
    default:
        return FALSE;
    }
}

} // namespace

void onSystemEndRequest(std::function<void()> request) {
    endRequest() = std::move(request);
    if (!SetConsoleCtrlHandler(onConsoleControl, TRUE))
        std::cerr << "The console's requests to end the program are not handled: error "
                  << GetLastError() << std::endl;
}
