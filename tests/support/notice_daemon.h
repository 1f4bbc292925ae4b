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

// The number dunst gave a notice: they only grow, while the history keeps only the latest
// notices, so a case tells its own from earlier cases' by a number above the newest before it.
inline qint64 noticeNumber(const QJsonValue& notice) {
    return notice[QLatin1String("id")]["data"].toInteger();
}

// The newest notice's number once every notice on the screen is closed; 0 without any.
inline qint64 newestNoticeNumber() {
    const QJsonArray history = closeAllAndReadHistory();
    return history.isEmpty() ? 0 : noticeNumber(history.first());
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
