// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The tray of a Wayland test session (run-test.sh --wayland): waybar as the StatusNotifierItem
// host, started and stopped by the test, and the items as the host sees them over the session
// bus. Needs Qt6::DBus and Qt6::Gui.

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QImage>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QVariant>
#include <optional>

namespace wayland_tray {

inline const QString WATCHER = QStringLiteral("org.kde.StatusNotifierWatcher");
inline const QString WATCHER_PATH = QStringLiteral("/StatusNotifierWatcher");
inline const QString ITEM_INTERFACE = QStringLiteral("org.kde.StatusNotifierItem");

inline QDBusMessage call(const QString& service, const QString& path, const QString& interface,
                         const QString& method, const QVariantList& arguments = {}) {
    auto message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(arguments);
    return QDBusConnection::sessionBus().call(message, QDBus::Block, 5000);
}

// A property as a D-Bus variant's content; invalid when the call fails.
inline QVariant property(const QString& service, const QString& path, const QString& interface,
                         const QString& name) {
    const auto reply = call(service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                            QStringLiteral("Get"), {interface, name});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return reply.arguments().first().value<QDBusVariant>().variant();
}

inline bool nameOwned(const QString& name) {
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(name).value();
}

inline bool hostRegistered() {
    return property(WATCHER, WATCHER_PATH, WATCHER,
                    QStringLiteral("IsStatusNotifierHostRegistered"))
        .toBool();
}

} // namespace wayland_tray

// waybar with a bar that has only its tray: its own StatusNotifierWatcher and host. Ended when
// the object goes.
class TrayBar {
public:
    TrayBar() = default;
    TrayBar(const TrayBar&) = delete;
    TrayBar& operator=(const TrayBar&) = delete;
    ~TrayBar() { stop(); }

    // Starts the bar and returns once its watcher is on the bus with its host registered, the
    // state in which a program finds a tray; false if that does not happen within 15 s.
    bool start() {
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1")); // no accessibility bus
        _process.setProcessEnvironment(env);
        _process.setProcessChannelMode(QProcess::MergedChannels);
        _process.start(QStringLiteral("waybar"),
                       {QStringLiteral("-c"), qEnvironmentVariable("ORVANE_WAYBAR_CONFIG"),
                        QStringLiteral("-s"), qEnvironmentVariable("ORVANE_WAYBAR_STYLE")});
        if (!_process.waitForStarted())
            return false;
        return QTest::qWaitFor(
            [&] {
                return _process.state() == QProcess::Running &&
                       wayland_tray::nameOwned(wayland_tray::WATCHER) &&
                       wayland_tray::hostRegistered();
            },
            15000);
    }

    // Ends the bar and returns once its watcher has left the bus.
    bool stop() {
        if (_process.state() != QProcess::NotRunning) {
            _process.terminate();
            if (!_process.waitForFinished(10000)) {
                _process.kill();
                _process.waitForFinished();
            }
        }
        return QTest::qWaitFor([] { return !wayland_tray::nameOwned(wayland_tray::WATCHER); },
                               10000);
    }

    // What the bar printed, for a failure's message.
    QByteArray output() { return _process.readAll(); }

private:
    QProcess _process;
};

// A registered item: its bus name and object path.
struct TrayItem {
    QString service;
    QString path;

    QVariant property(const QString& name) const {
        return wayland_tray::property(service, path, wayland_tray::ITEM_INTERFACE, name);
    }

    // IconPixmap: every size the item offers, as images (ARGB32, from network byte order).
    QList<QImage> iconPixmaps() const {
        QList<QImage> images;
        const QVariant value = property(QStringLiteral("IconPixmap"));
        if (!value.canConvert<QDBusArgument>())
            return images;
        const auto argument = value.value<QDBusArgument>();
        argument.beginArray();
        while (!argument.atEnd()) {
            int width = 0, height = 0;
            QByteArray data;
            argument.beginStructure();
            argument >> width >> height >> data;
            argument.endStructure();
            if (width <= 0 || height <= 0 || data.size() != qsizetype(width) * height * 4)
                continue;
            QImage image(width, height, QImage::Format_ARGB32);
            const auto* bytes = reinterpret_cast<const uchar*>(data.constData());
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x, bytes += 4)
                    image.setPixel(x, y, qRgba(bytes[1], bytes[2], bytes[3], bytes[0]));
            images << image;
        }
        argument.endArray();
        return images;
    }

    // The host's primary activation, as waybar sends it on a left click.
    bool activate(int x = 0, int y = 0) const {
        return wayland_tray::call(service, path, wayland_tray::ITEM_INTERFACE,
                                  QStringLiteral("Activate"), {x, y})
                   .type() == QDBusMessage::ReplyMessage;
    }
};

// The items the watcher has registered, as "service/path" or "service" (path
// /StatusNotifierItem) entries.
inline QList<TrayItem> registeredTrayItems() {
    QList<TrayItem> items;
    const QStringList entries =
        wayland_tray::property(wayland_tray::WATCHER, wayland_tray::WATCHER_PATH,
                               wayland_tray::WATCHER,
                               QStringLiteral("RegisteredStatusNotifierItems"))
            .toStringList();
    for (const QString& entry : entries) {
        const qsizetype slash = entry.indexOf('/');
        if (slash < 0)
            items.append({entry, QStringLiteral("/StatusNotifierItem")});
        else
            items.append({entry.left(slash), entry.mid(slash)});
    }
    return items;
}

// The registered item whose bus connection belongs to the process, if any.
inline std::optional<TrayItem> trayItemOfProcess(qint64 pid) {
    auto* bus = QDBusConnection::sessionBus().interface();
    for (const TrayItem& item : registeredTrayItems())
        if (bus->servicePid(item.service).value() == uint(pid))
            return item;
    return std::nullopt;
}

// Waits until the process has an item registered with the watcher.
inline std::optional<TrayItem> waitForTrayItem(qint64 pid, int timeoutMs = 15000) {
    std::optional<TrayItem> item;
    if (!QTest::qWaitFor([&] { return (item = trayItemOfProcess(pid)).has_value(); }, timeoutMs))
        return std::nullopt;
    return item;
}
