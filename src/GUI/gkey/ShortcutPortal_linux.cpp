// SPDX-License-Identifier: GPL-3.0-or-later
#include "ShortcutPortal_linux.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QVariantMap>
#include <optional>

namespace {

// Runs a chain of asynchronous D-Bus calls, each started by the answer to the one before: register
// the program, read the interface's version, create a session, bind the shortcut. The last two
// have their outcome in a separate Response signal, which awaitResponse subscribes to before call
// sends the request and takeResults unpacks. Once the shortcut is bound, Activated signals for
// this session become calls of activated. An error at a step after registration, or the later loss
// of the session or the portal, goes through fail, which reports only the first one.
const QString PORTAL_SERVICE = QStringLiteral("org.freedesktop.portal.Desktop");
const QString PORTAL_PATH = QStringLiteral("/org/freedesktop/portal/desktop");
const QString SHORTCUTS_INTERFACE = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString REQUEST_INTERFACE = QStringLiteral("org.freedesktop.portal.Request");
const QString SESSION_INTERFACE = QStringLiteral("org.freedesktop.portal.Session");
const QString SHORTCUT_ID = QStringLiteral("g-mode");
// The trigger as portals write it: the key's keysym name.
const QString PREFERRED_TRIGGER = QStringLiteral("F17");

// One entry of BindShortcuts' a(sa{sv}): the shortcut's id and its options.
struct PortalShortcut {
    QString id;
    QVariantMap options;
};

// The order of the fields is the wire format: id, then options, inside one structure gives
// (sa{sv}). operator>> must read them in the same order.
QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut) {
    argument.beginStructure();
    argument << shortcut.id << shortcut.options;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut) {
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.options;
    argument.endStructure();
    return argument;
}

} // namespace

// The macro specialises a Qt template and so must stand at global scope, which is why the unnamed
// namespace is closed before it and opened again after it.
Q_DECLARE_METATYPE(PortalShortcut)

namespace {

QDBusConnection bus() {
    return QDBusConnection::sessionBus();
}

// Each request gets a token of its own; the portal puts it last in the request's path.
QString nextToken() {
    // The counter is shared by the whole process, so a second ShortcutPortal does not reuse a
    // token. The first one to run takes orvane_1 and orvane_2 for the session and orvane_3 for the
    // binding.
    static unsigned counter = 0;
    return QStringLiteral("orvane_%1").arg(++counter);
}

// Where the portal puts a request: its path names the caller's unique bus name.
QString requestPath(const QString& token) {
    // The unique name ":1.42" loses its colon and becomes "1_42", since a D-Bus path element
    // allows no dot; with token orvane_1 the path ends in /request/1_42/orvane_1. The name exists
    // only on a connected bus, which bind() checks first.
    QString sender = bus().baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return PORTAL_PATH + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
}

// Code 0 means success and is handled in takeResults, so only refusals get here.
QString responseName(uint response) {
    switch (response) {
    case 1:
        return QStringLiteral("cancelled by the user");
    case 2:
        return QStringLiteral("ended by the desktop");
    default:
        return QStringLiteral("answer %1").arg(response);
    }
}

QString errorText(const QDBusError& error) {
    if (error.type() == QDBusError::ServiceUnknown)
        return QStringLiteral("no portal on the session bus");
    return error.message();
}

} // namespace

ShortcutPortal::ShortcutPortal(Callbacks callbacks) : _callbacks(std::move(callbacks)) {
    // QtDBus can marshal a custom type held in a QVariant only after its registration.
    // BindShortcuts sends a list, so both the entry and the list are registered.
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<QList<PortalShortcut>>();
}

// Covers a session left open by a failure after its creation too. send() waits for no answer, so
// destruction does not block; _session is empty when the session has already ended.
ShortcutPortal::~ShortcutPortal() {
    if (_session.isEmpty())
        return;
    // The portal also ends the session when the program leaves the bus.
    bus().send(QDBusMessage::createMethodCall(PORTAL_SERVICE, _session, SESSION_INTERFACE,
                                              QStringLiteral("Close")));
}

void ShortcutPortal::bind() {
    if (!bus().isConnected()) {
        fail(QStringLiteral("no session bus"));
        return;
    }
    // A program outside a sandbox names itself first (current portals give a nameless one no
    // shortcut session). A portal without the registry, or that knows the program already,
    // answers with an error: the program then goes on as it is known.
    QDBusMessage registration = QDBusMessage::createMethodCall(
        PORTAL_SERVICE, PORTAL_PATH, QStringLiteral("org.freedesktop.host.portal.Registry"),
        QStringLiteral("Register"));
    registration << QStringLiteral(ORVANE_APP_ID) << QVariantMap();
    auto* watcher = new QDBusPendingCallWatcher(bus().asyncCall(registration), this);
    // The watcher is a child of this object and the lambda has it as context, so an answer that
    // comes after destruction calls nothing. The same holds for the other watchers below.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        readVersion();
    });
}

void ShortcutPortal::readVersion() {
    // Reading the version also shows whether the portal offers the interface at all.
    QDBusMessage get = QDBusMessage::createMethodCall(
        PORTAL_SERVICE, PORTAL_PATH, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"));
    get << SHORTCUTS_INTERFACE << QStringLiteral("version");
    auto* watcher = new QDBusPendingCallWatcher(bus().asyncCall(get), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *w;
        if (reply.isError()) {
            fail(reply.error().type() == QDBusError::ServiceUnknown
                     ? errorText(reply.error())
                     : QStringLiteral("the portal offers no global shortcuts: ") +
                           reply.error().message());
            return;
        }
        // A value that is not a number also reads as 0 and is refused by the check below.
        _version = reply.value().variant().toUInt();
        if (_version < 1) {
            fail(QStringLiteral("the portal's global shortcuts have version %1").arg(_version));
            return;
        }
        createSession();
    });
}

void ShortcutPortal::createSession() {
    // This token names the request whose Response is awaited; the session gets a second token of
    // its own, so the two paths cannot be confused.
    const QString token = nextToken();
    if (!awaitResponse(token, SLOT(onSessionCreated(QDBusMessage))))
        return;
    call(QStringLiteral("CreateSession"),
         {QVariantMap{{QStringLiteral("handle_token"), token},
                      {QStringLiteral("session_handle_token"), nextToken()}}});
}

void ShortcutPortal::onSessionCreated(const QDBusMessage& response) {
    const std::optional<QVariantMap> results =
        takeResults(response, QStringLiteral("no shortcut session: "));
    if (!results)
        return;
    // Documented as an object path, sent as a string by the portal itself.
    const QVariant handle = results->value(QStringLiteral("session_handle"));
    // Stored before the steps that can still fail, so that the destructor can close the session if
    // one of them does.
    _session = handle.canConvert<QDBusObjectPath>() ? handle.value<QDBusObjectPath>().path()
                                                    : handle.toString();
    if (_session.isEmpty()) {
        fail(QStringLiteral("no shortcut session: the portal named none"));
        return;
    }
    // A session the desktop ends, or a portal that goes (it restarts, say), takes the key with
    // it: the key must then come another way, and the user be told.
    if (!bus().connect(PORTAL_SERVICE, _session, SESSION_INTERFACE, QStringLiteral("Closed"), this,
                       SLOT(onSessionClosed()))) {
        fail(QStringLiteral("the bus refused the match on the session's end: ") +
             bus().lastError().message());
        return;
    }
    auto* portalGone = new QDBusServiceWatcher(PORTAL_SERVICE, bus(),
                                               QDBusServiceWatcher::WatchForUnregistration, this);
    connect(portalGone, &QDBusServiceWatcher::serviceUnregistered, this, [this] {
        _session.clear(); // gone with the portal: nothing to close
        fail(QStringLiteral("the portal left the session bus"));
    });
    bindShortcut();
}

void ShortcutPortal::bindShortcut() {
    // Subscribed first: a press right after the binding must not be lost.
    if (!bus().connect(PORTAL_SERVICE, PORTAL_PATH, SHORTCUTS_INTERFACE,
                       QStringLiteral("Activated"), this, SLOT(onActivated(QDBusMessage)))) {
        fail(QStringLiteral("the bus refused the match on Activated: ") +
             bus().lastError().message());
        return;
    }
    const QString token = nextToken();
    if (!awaitResponse(token, SLOT(onShortcutsBound(QDBusMessage))))
        return;
    const QList<PortalShortcut> shortcuts{
        {SHORTCUT_ID,
         {{QStringLiteral("description"), QStringLiteral("Toggle G mode")},
          {QStringLiteral("preferred_trigger"), PREFERRED_TRIGGER}}}};
    call(QStringLiteral("BindShortcuts"),
         {QVariant::fromValue(QDBusObjectPath(_session)), QVariant::fromValue(shortcuts), QString(),
          QVariantMap{{QStringLiteral("handle_token"), token}}});
}

void ShortcutPortal::onShortcutsBound(const QDBusMessage& response) {
    const std::optional<QVariantMap> results =
        takeResults(response, QStringLiteral("the shortcut was refused: "));
    if (!results)
        return;
    // The desktop may have assigned another key than the preferred one. F17 is reported only when
    // the answer carries no description for this shortcut.
    QString trigger = PREFERRED_TRIGGER;
    const auto bound =
        qdbus_cast<QList<PortalShortcut>>(results->value(QStringLiteral("shortcuts")));
    for (const PortalShortcut& shortcut : bound) {
        const QString description =
            shortcut.options.value(QStringLiteral("trigger_description")).toString();
        if (shortcut.id == SHORTCUT_ID && !description.isEmpty())
            trigger = description;
    }
    _callbacks.bound(trigger);
}

void ShortcutPortal::onActivated(const QDBusMessage& signal) {
    // Activated(o session_handle, s shortcut_id, t timestamp, a{sv} options)
    const QList<QVariant> arguments = signal.arguments();
    // After a failure the owner may already take the key from another source, so a late signal
    // must not deliver the press a second time.
    if (_failed || arguments.size() < 2)
        return;
    // The subscription covers the portal's whole shortcut interface, not one session, so both the
    // session and the id have to match.
    if (arguments[0].value<QDBusObjectPath>().path() == _session &&
        arguments[1].toString() == SHORTCUT_ID)
        _callbacks.activated();
}

void ShortcutPortal::onSessionClosed() {
    // Cleared before fail() so that the destructor sends no Close to a session that no longer
    // exists.
    _session.clear();
    fail(QStringLiteral("the desktop ended the shortcut session"));
}

bool ShortcutPortal::awaitResponse(const QString& token, const char* slot) {
    _responsePath = requestPath(token);
    // Kept because disconnecting needs the same path and slot as connecting. The pointer stays
    // valid as SLOT() yields a string literal.
    _responseSlot = slot;
    if (bus().connect(PORTAL_SERVICE, _responsePath, REQUEST_INTERFACE, QStringLiteral("Response"),
                      this, slot))
        return true;
    _responsePath.clear();
    fail(QStringLiteral("the bus refused the match on the portal's answer: ") +
         bus().lastError().message());
    return false;
}

std::optional<QVariantMap> ShortcutPortal::takeResults(const QDBusMessage& response,
                                                       const QString& refusal) {
    // A request is answered once, so its subscription ends here, before the next step stores a new
    // path in _responsePath. A response code of 1 to CreateSession then fails with "no shortcut
    // session: cancelled by the user".
    dropResponse();
    // Response(u response, a{sv} results)
    const QList<QVariant> arguments = response.arguments();
    if (arguments.size() < 2) {
        fail(refusal + QStringLiteral("a malformed answer"));
        return std::nullopt;
    }
    if (const uint code = arguments[0].toUInt(); code != 0) {
        fail(refusal + responseName(code));
        return std::nullopt;
    }
    return qdbus_cast<QVariantMap>(arguments[1]);
}

void ShortcutPortal::dropResponse() {
    if (_responsePath.isEmpty())
        return;
    bus().disconnect(PORTAL_SERVICE, _responsePath, REQUEST_INTERFACE, QStringLiteral("Response"),
                     this, _responseSlot);
    _responsePath.clear();
}

void ShortcutPortal::call(const QString& method, const QList<QVariant>& arguments) {
    QDBusMessage message =
        QDBusMessage::createMethodCall(PORTAL_SERVICE, PORTAL_PATH, SHORTCUTS_INTERFACE, method);
    message.setArguments(arguments);
    // Only an error matters here: a successful reply merely says that the request was accepted,
    // and its result follows in the Response signal. Without this check a call refused outright
    // would leave the chain waiting for a Response that never comes.
    auto* watcher = new QDBusPendingCallWatcher(bus().asyncCall(message), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, method](QDBusPendingCallWatcher* w) {
                w->deleteLater();
                if (w->isError())
                    fail(method + QStringLiteral(" failed: ") + errorText(w->error()));
            });
}

void ShortcutPortal::fail(const QString& why) {
    if (_failed)
        return;
    // Set before the callback runs, so that a failure raised from inside it, or a call error that
    // follows the portal's exit, is not reported again. Dropping the awaited response keeps a late
    // answer from resuming the chain.
    _failed = true;
    dropResponse();
    _callbacks.failed(why);
}
