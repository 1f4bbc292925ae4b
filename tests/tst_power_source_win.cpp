// SPDX-License-Identifier: GPL-3.0-or-later
// The power source on Windows: the broadcast of a power-status change, sent to the program's
// hidden window as Windows sends it (WM_POWERBROADCAST, PBT_APMPOWERSTATUSCHANGE), with the
// status that GetSystemPowerStatus would give (ACLineStatus 0 offline, 1 online, 255 unknown)
// in the test's hands.
#include "PowerBroadcast_win.h"
#include "PowerSource.h"
#include "PowerSourceStatus_win.h"

#include <QTest>

class TestPowerSourceWin : public QObject {
    Q_OBJECT

private slots:
    void followsThePowerStatus() {
        BYTE acLine = 1;
        int reads = 0;
        setSystemPowerStatusForTesting([&] {
            ++reads;
            SYSTEM_POWER_STATUS status{};
            status.ACLineStatus = acLine;
            return std::optional(status);
        });
        QList<bool> told;
        const auto watch = PowerSourceWatch::start([&told](bool onBattery) { told << onBattery; });
        QVERIFY(watch);
        // At once, from the event loop.
        QTRY_COMPARE(told, QList<bool>{false});
        const HWND window = FindWindowW(POWER_BROADCAST_WINDOW_CLASS, nullptr);
        QVERIFY(window);
        // The status is read from the event loop after the broadcast: each one is read before
        // the next status is set.
        const auto broadcast = [&](BYTE status) {
            acLine = status;
            const int before = reads;
            return SendMessageW(window, WM_POWERBROADCAST, PBT_APMPOWERSTATUSCHANGE, 0) == TRUE &&
                   QTest::qWaitFor([&] { return reads > before; });
        };
        QVERIFY(broadcast(0));
        QCOMPARE(told, (QList<bool>{false, true}));
        // On battery, unknown changes nothing: on battery again is no news, and the charger is
        // told once it is known.
        for (const BYTE status : {BYTE(255), BYTE(0), BYTE(1)})
            QVERIFY(broadcast(status));
        QCOMPARE(told, (QList<bool>{false, true, false}));
        setSystemPowerStatusForTesting({});
    }
};

QTEST_GUILESS_MAIN(TestPowerSourceWin)
#include "tst_power_source_win.moc"
