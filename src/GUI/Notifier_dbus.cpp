#include "Notifier.h"
#include "ProcessEnd.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>
#include <mutex>

// Off by default: a missing notification service is normal and must not clutter stderr.
Q_LOGGING_CATEGORY(lcNotifier, "orvane.notifier", QtWarningMsg)

namespace {

constexpr int EXPIRING_TIMEOUT_MS = 5000;
// Long enough for a slow daemon, short enough that a hung one does not pile up pending calls.
constexpr int CALL_TIMEOUT_MS = 10000;
constexpr unsigned char URGENCY_CRITICAL = 2;
// The exit path announces Balanced and ends the process at once, while the call is only queued:
// the end waits this long at most for the service to take the notices still on their way.
constexpr int PROCESS_END_WAIT_MS = 1000;

// Notices sent but not yet answered. It lives as long as the process, like the end step using it.
struct PendingNotices {
    int count = 0;
    QEventLoop* endWait = nullptr;
};

PendingNotices& pendingNotices() {
    static PendingNotices pending;
    return pending;
}

void noticeAnswered() {
    PendingNotices& pending = pendingNotices();
    if (--pending.count == 0 && pending.endWait)
        pending.endWait->quit();
}

void waitForPendingNotices() {
    PendingNotices& pending = pendingNotices();
    if (pending.count == 0 || !QCoreApplication::instance())
        return;
    QEventLoop loop;
    pending.endWait = &loop;
    QTimer::singleShot(PROCESS_END_WAIT_MS, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    pending.endWait = nullptr;
}

// libdbus "autolaunches" a bus daemon when no session bus is known; that daemon would outlive
// the program, so without a known bus notices are simply dropped.
bool sessionBusKnown() {
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QString runtimeDir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtimeDir.isEmpty() && QFileInfo::exists(runtimeDir + QStringLiteral("/bus"));
}

class DBusNotifier final : public Notifier {
public:
    explicit DBusNotifier(const QString& appName) : _appName(appName) {}

    void show(const Notice& notice) override {
        if (!sessionBusKnown()) {
            qCDebug(lcNotifier) << "no session bus; notice dropped";
            return;
        }
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) {
            qCDebug(lcNotifier) << "session bus not reachable:" << bus.lastError().message();
            return;
        }

        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.Notifications"),
            QStringLiteral("/org/freedesktop/Notifications"),
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));

        const QString summary = notice.lines.value(0);
        const QString body = notice.lines.mid(1).join(QLatin1Char('\n'));
        QVariantMap hints;
        if (!notice.imagePath.isEmpty())
            hints.insert(
                QStringLiteral("image-path"),
                QUrl::fromLocalFile(QDir::cleanPath(QFileInfo(notice.imagePath).absoluteFilePath()))
                    .toString(QUrl::FullyEncoded));
        int timeout = 0;
        if (notice.expiration)
            timeout = EXPIRING_TIMEOUT_MS;
        else
            hints.insert(QStringLiteral("urgency"), QVariant::fromValue(URGENCY_CRITICAL));

        call << _appName << 0u << QString() << summary << body << QStringList() << hints << timeout;

        // The reply is only looked at for the debug log; only the end of the process waits for it.
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, CALL_TIMEOUT_MS));
        ++pendingNotices().count;
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                         [](QDBusPendingCallWatcher* w) {
                             const QDBusPendingReply<uint> reply = *w;
                             if (reply.isError())
                                 qCDebug(lcNotifier) << "notice not shown:" << reply.error().name()
                                                     << reply.error().message();
                             noticeAnswered();
                             w->deleteLater();
                         });
    }

private:
    QString _appName;
};

} // namespace

std::unique_ptr<Notifier> Notifier::create(const QString& appName) {
    static std::once_flag endStepAdded;
    std::call_once(endStepAdded, [] { addProcessEndStep(waitForPendingNotices); });
    return std::make_unique<DBusNotifier>(appName);
}
