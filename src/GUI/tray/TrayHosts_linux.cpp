// SPDX-License-Identifier: GPL-3.0-or-later
#include "TrayHosts.h"
#include "XEmbedTray_x11.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>

namespace {

const QString WATCHER_SERVICE = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString WATCHER_PATH = QStringLiteral("/StatusNotifierWatcher");

QDBusMessage hostRegisteredQuery() {
    QDBusMessage query = QDBusMessage::createMethodCall(
        WATCHER_SERVICE, WATCHER_PATH, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"));
    query << WATCHER_SERVICE << QStringLiteral("IsStatusNotifierHostRegistered");
    // A desktop without a watcher has no tray of that kind: never start one for it.
    query.setAutoStartService(false);
    return query;
}

bool hostRegistered(const QDBusMessage& reply) {
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
           reply.arguments().constFirst().value<QDBusVariant>().variant().toBool();
}

// A StatusNotifierItem host is known to the session's watcher, which says so in a property;
// the watcher's owner changing, its host signals and its property changes all lead to that
// property being read again. On X11 also the XEmbed tray.
class DesktopTrays final : public TrayHosts {
    Q_OBJECT

public:
    DesktopTrays()
        : _bus(QDBusConnection::sessionBus()),
          _watcher(WATCHER_SERVICE, _bus, QDBusServiceWatcher::WatchForOwnerChange) {
        _xembed = XEmbedTray::watch([this] { emit changed(); });
        if (!_bus.isConnected())
            return;
        connect(&_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
                &DesktopTrays::_readHostRegistered);
        for (const char* signal :
             {"StatusNotifierHostRegistered", "StatusNotifierHostUnregistered"})
            _bus.connect(WATCHER_SERVICE, WATCHER_PATH, WATCHER_SERVICE, QLatin1String(signal),
                         this, SLOT(_readHostRegistered()));
        _bus.connect(WATCHER_SERVICE, WATCHER_PATH,
                     QStringLiteral("org.freedesktop.DBus.Properties"),
                     QStringLiteral("PropertiesChanged"), this, SLOT(_readHostRegistered()));
        // Answered at once, so that the start already knows whether the icon can be shown.
        _host = hostRegistered(_bus.call(hostRegisteredQuery()));
    }

    bool statusNotifierHost() const override { return _host; }
    bool embeddingTray() const override { return _xembed && _xembed->present(); }

private slots:
    void _readHostRegistered() {
        // Only the answer to the latest question counts: an earlier one may describe a watcher
        // that has gone since.
        const quint64 asked = ++_questions;
        auto* pending = new QDBusPendingCallWatcher(_bus.asyncCall(hostRegisteredQuery()), this);
        connect(pending, &QDBusPendingCallWatcher::finished, this,
                [this, asked](QDBusPendingCallWatcher* call) {
                    call->deleteLater();
                    if (asked != _questions)
                        return;
                    const bool host = hostRegistered(call->reply());
                    if (host == _host)
                        return;
                    _host = host;
                    emit changed();
                });
    }

private:
    QDBusConnection _bus;
    QDBusServiceWatcher _watcher;
    std::unique_ptr<XEmbedTray> _xembed;
    bool _host = false;
    quint64 _questions = 0;
};

} // namespace

std::unique_ptr<TrayHosts> TrayHosts::system() {
    return std::make_unique<DesktopTrays>();
}

#include "TrayHosts_linux.moc"
