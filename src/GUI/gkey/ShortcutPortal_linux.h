// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <optional>

// The G key from the desktop's GlobalShortcuts portal on the session bus: one session with one
// shortcut whose preferred trigger is F17, then one call of activated per Activated signal.
// Every step answers through the portal's Request objects, so it all runs from the event loop.
class ShortcutPortal : public QObject {
    Q_OBJECT

public:
    struct Callbacks {
        std::function<void()> activated;
        std::function<void(const QString& trigger)> bound; // the trigger as the desktop shows it
        // At most once: the portal is of no use for the rest of the run. Also after bound, when
        // the desktop ends the session or the portal leaves the bus.
        std::function<void(const QString& why)> failed;
    };

    explicit ShortcutPortal(Callbacks callbacks);
    ~ShortcutPortal() override; // closes the session

    // Asks for the shortcut; the answer comes later through the callbacks.
    void bind();

private slots:
    void onSessionCreated(const QDBusMessage& response);
    void onShortcutsBound(const QDBusMessage& response);
    void onActivated(const QDBusMessage& signal);
    void onSessionClosed();

private:
    void readVersion();
    void createSession();
    void bindShortcut();
    // Subscribes slot to the Response of the request that token names, before the request is
    // made, so that an answer cannot come first; returns false when the bus refuses.
    bool awaitResponse(const QString& token, const char* slot);
    void dropResponse();
    // The awaited response taken: its results when it is a success; otherwise none, and the
    // portal fails with refusal followed by why.
    std::optional<QVariantMap> takeResults(const QDBusMessage& response, const QString& refusal);
    void call(const QString& method, const QList<QVariant>& arguments);
    void fail(const QString& why);

    Callbacks _callbacks;
    QString _responsePath; // the request whose Response is awaited; empty: none
    const char* _responseSlot = nullptr;
    QString _session;
    unsigned _version = 0;
    bool _failed = false;
};
