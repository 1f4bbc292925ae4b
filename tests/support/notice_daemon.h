// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The notification daemon of a desktop test: dunst on the test's private session bus.

#include <QByteArray>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QProcess>
#include <QString>
#include <QStringList>

inline QByteArray dunstctl(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral("dunstctl"), arguments);
    if (!process.waitForFinished(10000) || process.exitCode() != 0)
        return {};
    return process.readAllStandardOutput();
}

inline int displayedNotices() {
    return dunstctl({QStringLiteral("count"), QStringLiteral("displayed")}).trimmed().toInt();
}

// Closes every notice on screen, then gives the history, newest first: dunst lists a notice
// there once it has closed, and never one that another notice replaced.
inline QJsonArray closeAllAndReadHistory() {
    dunstctl({QStringLiteral("close-all")});
    return QJsonDocument::fromJson(dunstctl({QStringLiteral("history")}))["data"][0].toArray();
}

inline QString noticeField(const QJsonValue& notice, const char* name) {
    return notice[QLatin1String(name)]["data"].toString();
}

// Returns once the daemon has answered every notice this process sent, and this process has
// handled the answers. The daemon answers one connection's calls in order, so the answer to a
// blocking call on that connection comes after theirs; the second round covers a notice that
// was sent on from the handling of an answer.
inline void answerPendingNotices() {
    for (int round = 0; round < 2; ++round) {
        QDBusConnection::sessionBus().call(
            QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
                                           QStringLiteral("/org/freedesktop/Notifications"),
                                           QStringLiteral("org.freedesktop.Notifications"),
                                           QStringLiteral("GetServerInformation")));
        QCoreApplication::processEvents();
    }
}
