// SPDX-License-Identifier: GPL-3.0-or-later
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
#include <QHash>
#include <QLoggingCategory>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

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

// Sends one Notify call without waiting; answered gets the service's id for the notice, or
// nothing when the call failed.
void sendNotify(const QString& appName, const Notice& notice, uint replacesId,
                std::function<void(std::optional<uint>)> answered) {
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

    call << appName << replacesId << QString() << summary << body << QStringList() << hints
         << timeout;

    // The answer is handled from the event loop; only the end of the process waits for it.
    auto* watcher =
        new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, CALL_TIMEOUT_MS));
    ++pendingNotices().count;
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [answered = std::move(answered)](QDBusPendingCallWatcher* w) {
                         const QDBusPendingReply<uint> reply = *w;
                         if (reply.isError())
                             qCDebug(lcNotifier) << "notice not shown:" << reply.error().name()
                                                 << reply.error().message();
                         // First, so that a notice sent from here counts before this one ends.
                         if (answered)
                             answered(reply.isError() ? std::nullopt
                                                      : std::optional<uint>(reply.value()));
                         noticeAnswered();
                         w->deleteLater();
                     });
}

// Notices on their way to the service, in one lane: a series, whose next notice needs the id
// of the last one to replace it, or the notices of no series. A lane holds at most its capacity
// of calls unanswered and only the newest notice beyond that: a flood of requests costs a few
// calls, not one each, and the one left waiting tells the latest state; those before it would be
// gone before anyone could read them.
struct Lane {
    int capacity = 1;
    bool replaces = false; // a series: each notice takes the place of the last one shown
    int inFlight = 0;
    uint lastId = 0; // the service's id of the last notice shown; 0: none yet
    std::optional<Notice> next;
};

// At most this many notices of no series unanswered: more than a burst of real mode changes.
constexpr int UNSERIED_CAPACITY = 4;

void showInLane(const QString& appName, const std::shared_ptr<Lane>& lane, const Notice& notice) {
    if (lane->inFlight >= lane->capacity) {
        lane->next = notice;
        return;
    }
    ++lane->inFlight;
    sendNotify(appName, notice, lane->replaces ? lane->lastId : 0,
               [appName, lane](std::optional<uint> id) {
                   --lane->inFlight;
                   // After a failed call the last id still names what may be on screen.
                   if (id)
                       lane->lastId = *id;
                   if (auto next = std::exchange(lane->next, std::nullopt))
                       showInLane(appName, lane, *next);
               });
}

class DBusNotifier final : public Notifier {
public:
    explicit DBusNotifier(const QString& appName) : _appName(appName) {}

    void show(const Notice& notice) override {
        if (!sessionBusKnown()) {
            qCDebug(lcNotifier) << "no session bus; notice dropped";
            return;
        }
        const QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) {
            qCDebug(lcNotifier) << "session bus not reachable:" << bus.lastError().message();
            return;
        }
        // Shared with the calls on their way, which may be answered after this notifier is gone.
        std::shared_ptr<Lane>& lane = notice.series.isEmpty() ? _unseried : _series[notice.series];
        if (!lane)
            lane = notice.series.isEmpty()
                       ? std::make_shared<Lane>(Lane{.capacity = UNSERIED_CAPACITY, .next = {}})
                       : std::make_shared<Lane>(Lane{.capacity = 1, .replaces = true, .next = {}});
        showInLane(_appName, lane, notice);
    }

private:
    QString _appName;
    std::shared_ptr<Lane> _unseried;
    QHash<QString, std::shared_ptr<Lane>> _series;
};

} // namespace

std::unique_ptr<Notifier> Notifier::create(const QString& appName) {
    static std::once_flag endStepAdded;
    std::call_once(endStepAdded, [] { addProcessEndStep(waitForPendingNotices); });
    return std::make_unique<DBusNotifier>(appName);
}
