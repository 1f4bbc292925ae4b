// SPDX-License-Identifier: GPL-3.0-or-later
// With no session bus known, a notice is dropped: libdbus must not get the chance to autolaunch
// a bus daemon through the X display, since that daemon would outlive the program.
#include "Notifier.h"

#include <QDir>
#include <QTest>

class tst_NotifierNoBus : public QObject {
    Q_OBJECT

private slots:
    void noSessionBusStartsNone() {
        QVERIFY(!qEnvironmentVariableIsEmpty("DISPLAY")); // autolaunch needs one
        // Nothing in this process has used D-Bus yet, so this is as if it had never been set.
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        QVERIFY(!QFileInfo::exists(qEnvironmentVariable("XDG_RUNTIME_DIR") + "/bus"));

        const auto notifier = Notifier::create(QStringLiteral("Orvane"));
        notifier->show({{QStringLiteral("G-Mode"), QStringLiteral("x")}, std::nullopt, {}});
        QTest::qWait(0);

        // dbus-launch records every bus it autolaunches here.
        QVERIFY(!QDir(QDir::homePath() + "/.dbus/session-bus").exists());
    }
};

QTEST_GUILESS_MAIN(tst_NotifierNoBus)
#include "tst_notifier_nobus.moc"
