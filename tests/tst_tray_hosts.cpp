// SPDX-License-Identifier: GPL-3.0-or-later
// Which trays the desktop offers, as the program learns it from the session's StatusNotifierItem
// watcher: here a stand-in on the test's session bus that answers the program's questions in the
// order the test chooses. Its shape is the freedesktop StatusNotifierItem protocol's: the
// service org.kde.StatusNotifierWatcher at /StatusNotifierWatcher, with the property
// IsStatusNotifierHostRegistered (b) and the signal StatusNotifierHostRegistered.
#include "TrayHosts.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QList>
#include <QMutex>
#include <QSignalSpy>
#include <QTest>

namespace {

const QString WATCHER = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString WATCHER_PATH = QStringLiteral("/StatusNotifierWatcher");

// The watcher, on a connection of its own; every question about the property is held until the
// test answers it.
class WatcherStandIn : public QDBusVirtualObject {
public:
    WatcherStandIn()
        : _bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, CONNECTION)) {}
    ~WatcherStandIn() override {
        _bus.unregisterService(WATCHER);
        _bus.unregisterObject(WATCHER_PATH);
        QDBusConnection::disconnectFromBus(CONNECTION);
    }
    bool start() {
        return _bus.registerVirtualObject(WATCHER_PATH, this) && _bus.registerService(WATCHER);
    }

    qsizetype questions() const {
        const QMutexLocker lock(&_mutex);
        return _questions.size();
    }
    void answer(qsizetype question, bool hostRegistered) {
        QDBusMessage reply;
        {
            const QMutexLocker lock(&_mutex);
            reply = _questions.at(question).createReply(
                QVariant::fromValue(QDBusVariant(hostRegistered)));
        }
        _bus.send(reply);
    }
    // Sent after every answer so far, and so received after them.
    void announceHost() {
        _bus.send(QDBusMessage::createSignal(WATCHER_PATH, WATCHER,
                                             QStringLiteral("StatusNotifierHostRegistered")));
    }

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override {
        if (message.interface() != QLatin1String("org.freedesktop.DBus.Properties") ||
            message.member() != QLatin1String("Get") ||
            message.arguments().value(1).toString() != u"IsStatusNotifierHostRegistered")
            return false;
        message.setDelayedReply(true);
        const QMutexLocker lock(&_mutex);
        _questions.append(message);
        return true;
    }

private:
    static constexpr const char* CONNECTION = "watcher-stand-in";
    QDBusConnection _bus;
    mutable QMutex _mutex;
    QList<QDBusMessage> _questions;
};

} // namespace

class TestTrayHosts : public QObject {
    Q_OBJECT

private slots:
    // Two questions in flight, answered in the reverse order: the state is the later question's
    // answer, the earlier one's late answer changes nothing.
    void theLaterQuestionsAnswerCounts() {
        const std::unique_ptr<TrayHosts> trays = TrayHosts::system();
        QVERIFY(!trays->statusNotifierHost()); // no watcher yet
        QSignalSpy changed(trays.get(), &TrayHosts::changed);

        WatcherStandIn watcher;
        QVERIFY2(watcher.start(), "the watcher's stand-in could not take its name");
        QTRY_COMPARE(watcher.questions(), 1); // the watcher's new owner
        watcher.announceHost();
        QTRY_COMPARE(watcher.questions(), 2);

        watcher.answer(1, true);
        QTRY_COMPARE(changed.size(), 1);
        QVERIFY(trays->statusNotifierHost());
        // The late answer, then a signal whose question shows that the answer was read.
        watcher.answer(0, false);
        watcher.announceHost();
        QTRY_COMPARE(watcher.questions(), 3);
        QVERIFY(trays->statusNotifierHost());
        QCOMPARE(changed.size(), 1);

        watcher.answer(2, false);
        QTRY_COMPARE(changed.size(), 2);
        QVERIFY(!trays->statusNotifierHost());
    }
};

// A GUI application, as the program has one: the XEmbed tray is looked for through it.
QTEST_MAIN(TestTrayHosts)
#include "tst_tray_hosts.moc"
