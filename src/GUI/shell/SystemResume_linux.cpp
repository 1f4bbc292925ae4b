// SPDX-License-Identifier: GPL-3.0-or-later
// logind announces sleep as PrepareForSleep(true) and the resume as PrepareForSleep(false); the
// match is on logind's own name, so no other program on the system bus can fake a resume.
#include "Diagnostics.h"
#include "SystemResume.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QObject>
#include <string>

namespace {

// Subscribes to logind's sleep signal on the system bus and calls the given function after each
// resume. Setup passes three checks in order: the bus is connected, logind is registered on it,
// and the signal match is accepted. The first that fails prints one line and ends the attempt. On
// success a receiver owned by the application object holds the function for as long as the
// application lives.
const QString LOGIND_SERVICE = QStringLiteral("org.freedesktop.login1");

void reportNotWatched(const QString& why) {
    printDiagnostic("Resume from sleep is not watched: " + why.toStdString());
}

class SleepSignalReceiver : public QObject {
    Q_OBJECT

public:
    SleepSignalReceiver(std::function<void()> resumed, QObject* parent)
        : QObject(parent), _resumed(std::move(resumed)) {}

public slots:
    void onPrepareForSleep(bool sleeping) {
        if (!sleeping)
            _resumed();
    }

private:
    std::function<void()> _resumed;
};

} // namespace

void onSystemResume(std::function<void()> resumed) {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        reportNotWatched(QStringLiteral("no system bus (%1)").arg(bus.lastError().message()));
        return;
    }
    if (!bus.interface()->isServiceRegistered(LOGIND_SERVICE).value()) {
        reportNotWatched(QStringLiteral("logind is not on the system bus"));
        return;
    }
    auto* receiver = new SleepSignalReceiver(std::move(resumed), qApp);
    // The signal reaches the slot only while the slot's parameters fit the signal's, here one
    // boolean.
    if (!bus.connect(LOGIND_SERVICE, QStringLiteral("/org/freedesktop/login1"),
                     QStringLiteral("org.freedesktop.login1.Manager"),
                     QStringLiteral("PrepareForSleep"), receiver, SLOT(onPrepareForSleep(bool)))) {
        reportNotWatched(QStringLiteral("the match on logind's signal was refused (%1)")
                             .arg(bus.lastError().message()));
        // Without a match nothing would ever call it, so it need not wait for the application's
        // end.
        delete receiver;
    }
}

#include "SystemResume_linux.moc"
