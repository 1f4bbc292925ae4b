// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The notification daemon of a Wayland test session: mako on the test's private session bus,
// asked over the bus for the notices it shows (what `makoctl list` prints). A notice leaves the
// list when it expires or is dismissed. Needs Qt6::DBus.

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QList>
#include <QString>
#include <QVariantMap>

struct MakoNotice {
    uint id = 0;
    QString appName, summary, body;
};

inline QDBusMessage makoCall(const QString& method) {
    return QDBusConnection::sessionBus().call(
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
                                       QStringLiteral("/fr/emersion/Mako"),
                                       QStringLiteral("fr.emersion.Mako"), method),
        QDBus::Block, 5000);
}

// The notices on screen, newest first.
inline QList<MakoNotice> makoNotices() {
    QList<MakoNotice> notices;
    const QDBusMessage reply = makoCall(QStringLiteral("ListNotifications"));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return notices;
    const auto list = reply.arguments().first().value<QDBusArgument>();
    list.beginArray();
    while (!list.atEnd()) {
        QVariantMap fields;
        list >> fields;
        notices.append({fields.value(QStringLiteral("id")).toUInt(),
                        fields.value(QStringLiteral("app-name")).toString(),
                        fields.value(QStringLiteral("summary")).toString(),
                        fields.value(QStringLiteral("body")).toString()});
    }
    list.endArray();
    return notices;
}

inline void dismissAllMakoNotices() {
    makoCall(QStringLiteral("DismissAllNotifications"));
}
