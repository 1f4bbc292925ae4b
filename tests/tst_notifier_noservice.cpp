// SPDX-License-Identifier: GPL-3.0-or-later
// Without a working notification service a notice is dropped quietly and nothing waits for it.
#include "Notifier.h"
#include "ProcessEnd.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

namespace {

const QString SERVICE = QStringLiteral("org.freedesktop.Notifications");

// A notification service that accepts calls and never answers them.
class HungService : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    QList<QDBusMessage> calls;

public slots:
    uint Notify(const QString&, uint, const QString&, const QString&, const QString&,
                const QStringList&, const QVariantMap&, int) {
        setDelayedReply(true);
        calls.append(message());
        return 0;
    }
};

// The hung service, on a bus connection of its own for as long as this lives.
struct HungServiceOnBus {
    explicit HungServiceOnBus(const QString& connectionName)
        : bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName)) {
        registered = bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &service,
                                        QDBusConnection::ExportAllSlots) &&
                     bus.registerService(SERVICE);
    }
    ~HungServiceOnBus() {
        bus.unregisterService(SERVICE);
        QDBusConnection::disconnectFromBus(bus.name());
    }
    QDBusConnection bus;
    HungService service;
    bool registered = false;
};

bool carriesOn() {
    bool ran = false;
    QTimer::singleShot(0, [&ran] { ran = true; });
    return QTest::qWaitFor([&ran] { return ran; }, 1000);
}

} // namespace

class tst_NotifierNoService : public QObject {
    Q_OBJECT

private slots:
    void hungService() {
        HungServiceOnBus hung(QStringLiteral("hung-notification-service"));
        QVERIFY(hung.registered);
        HungService& service = hung.service;

        const auto notifier = Notifier::create(QStringLiteral("Orvane"));
        notifier->show({{QStringLiteral("G-Mode"), QStringLiteral("GPU"), QStringLiteral("mode")},
                        std::nullopt,
                        QStringLiteral("/icons/gauge.png")});
        // The service runs on this thread: it can only have seen the call if show() returned
        // without waiting for an answer.
        QVERIFY(service.calls.isEmpty());
        QTRY_COMPARE(service.calls.size(), 1);
        notifier->show({{QStringLiteral("Balanced")}, QDateTime::currentDateTime(), {}});
        QTRY_COMPARE(service.calls.size(), 2);
        QVERIFY(carriesOn());

        // The wire types are those of the freedesktop interface, urgency a byte.
        QCOMPARE(service.calls[0].signature(), QStringLiteral("susssasa{sv}i"));
        const QVariantMap hints = qdbus_cast<QVariantMap>(service.calls[0].arguments().at(6));
        QCOMPARE(hints.value(QStringLiteral("urgency")).metaType(), QMetaType::fromType<uchar>());
        QCOMPARE(hints.value(QStringLiteral("urgency")).value<uchar>(), uchar(2));
        QCOMPARE(hints.value(QStringLiteral("image-path")).toString(),
                 QStringLiteral("file:///icons/gauge.png"));
        QCOMPARE(service.calls[0].arguments().at(7).toInt(), 0);
        QCOMPARE(service.calls[1].arguments().at(7).toInt(), 5000);
        const QVariantMap hints2 = qdbus_cast<QVariantMap>(service.calls[1].arguments().at(6));
        QVERIFY(!hints2.contains(QStringLiteral("urgency")));
        QVERIFY(!hints2.contains(QStringLiteral("image-path")));
    }

    // The exit path shows its notice and ends the process at once; the end must hand the queued
    // call to the service first, and must not wait for an answer that never comes.
    void processEndDeliversQueuedNotice() {
        HungServiceOnBus hung(QStringLiteral("hung-notification-service-2"));
        QVERIFY(hung.registered);
        HungService& service = hung.service;

        struct Ended {};
        setProcessEndForTesting([](int) { throw Ended{}; });
        const auto notifier = Notifier::create(QStringLiteral("Orvane"));
        notifier->show({{QStringLiteral("Balanced")}, QDateTime::currentDateTime(), {}});
        QVERIFY(service.calls.isEmpty());
        QVERIFY_THROWS_EXCEPTION(Ended, endProcess(0));
        // The service runs on this thread: only the end's wait can have let it see the call.
        QCOMPARE(service.calls.size(), 1);
        setProcessEndForTesting({});
    }

    // A flood of notices on a service that does not keep up: a few calls wait for an answer, of
    // no series and of each series, never one call per notice, and once the service answers
    // the newest notice of each is the one that follows.
    void floodWaitsInFewCalls() {
        HungServiceOnBus hung(QStringLiteral("hung-notification-service-3"));
        QVERIFY(hung.registered);
        HungService& service = hung.service;
        const auto notifier = Notifier::create(QStringLiteral("Orvane"));
        const auto flood = [&notifier](const QString& series) {
            for (int i = 1; i <= 1000; ++i)
                notifier->show({{series + QString::number(i)}, std::nullopt, {}, series});
        };
        flood({});
        flood(QStringLiteral("failsafe"));
        // A few calls of no series and one of the series reach the service; nothing more does
        // while they are unanswered. Waiting for all of them: they may still be on the bus.
        QTRY_COMPARE(service.calls.size(), 5);
        QVERIFY(carriesOn());
        QCOMPARE(service.calls.size(), 5);

        const auto summaries = [&service] {
            QStringList all;
            for (const QDBusMessage& call : std::as_const(service.calls))
                all << call.arguments().at(3).toString();
            return all;
        };
        const qsizetype held = service.calls.size();
        for (qsizetype i = 0; i < held; ++i)
            hung.bus.send(service.calls[i].createReply(uint(i + 1)));
        QTRY_COMPARE(service.calls.size(), held + 2);
        QVERIFY(carriesOn());
        QCOMPARE(service.calls.size(), held + 2);
        QStringList newest = summaries().mid(held);
        newest.sort();
        QCOMPARE(newest, (QStringList{"1000", "failsafe1000"}));
    }

    void noServiceOnBus() {
        QVERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(SERVICE));
        const auto notifier = Notifier::create(QStringLiteral("Orvane"));
        QElapsedTimer clock;
        clock.start();
        notifier->show({{QStringLiteral("G-Mode"), QStringLiteral("x")}, std::nullopt, {}});
        notifier->show({{QStringLiteral("Balanced")}, QDateTime::currentDateTime(), {}});
        qInfo() << "two notices without a service took" << clock.elapsed() << "ms";
        QVERIFY(carriesOn());
    }
};

QTEST_GUILESS_MAIN(tst_NotifierNoService)
#include "tst_notifier_noservice.moc"
