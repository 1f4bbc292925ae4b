// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The stand-in for the desktop's shortcut portal (shortcut_portal.py beside this file) on the
// test's session bus, and what it recorded. Needs Qt6::DBus.

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTest>

inline const QString PORTAL = QStringLiteral("org.freedesktop.portal.Desktop");

// The stand-in, once it owns the portal's name.
class PortalStandIn {
public:
    explicit PortalStandIn(const QStringList& options) {
        _process.setProcessChannelMode(QProcess::ForwardedChannels);
        _process.start(QStringLiteral("/usr/bin/python3"),
                       QStringList{QStringLiteral(ORVANE_PORTAL_STANDIN)} + options);
    }
    ~PortalStandIn() {
        _process.kill();
        _process.waitForFinished();
    }
    bool ready() {
        return _process.waitForStarted() && QTest::qWaitFor(
                                                [] {
                                                    return QDBusConnection::sessionBus()
                                                        .interface()
                                                        ->isServiceRegistered(PORTAL)
                                                        .value();
                                                },
                                                15000);
    }
    // [method, arguments] of every call the program made, in order.
    QJsonArray calls() {
        const QDBusMessage reply = control(QStringLiteral("Calls"), {});
        return QJsonDocument::fromJson(reply.arguments().value(0).toString().toUtf8()).array();
    }
    // Activated and Deactivated of the shortcut; an empty session names the last one made.
    bool activate(const QString& shortcut, const QString& session = {}) {
        return control(QStringLiteral("Activate"), {shortcut, session}).type() ==
               QDBusMessage::ReplyMessage;
    }

    // The desktop ends the last session made.
    bool closeSession() {
        return control(QStringLiteral("CloseSession"), {}).type() == QDBusMessage::ReplyMessage;
    }
    // The portal leaves the bus, as when it restarts.
    void quit() {
        _process.kill();
        _process.waitForFinished();
    }

private:
    static QDBusMessage control(const QString& method, const QVariantList& arguments) {
        QDBusMessage call =
            QDBusMessage::createMethodCall(PORTAL, QStringLiteral("/org/orvane/test"),
                                           QStringLiteral("org.orvane.test.Portal"), method);
        call.setArguments(arguments);
        return QDBusConnection::sessionBus().call(call);
    }

    QProcess _process;
};
