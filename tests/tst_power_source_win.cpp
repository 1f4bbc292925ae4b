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
        setSystemPowerStatusForTesting([&acLine] {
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
        const auto broadcast = [window] {
            return SendMessageW(window, WM_POWERBROADCAST, PBT_APMPOWERSTATUSCHANGE, 0);
        };
        acLine = 0;
        QCOMPARE(broadcast(), LRESULT(TRUE));
        QTRY_COMPARE(told, (QList<bool>{false, true}));
        // Unknown tells nothing; the next known status is told again.
        acLine = 255;
        QCOMPARE(broadcast(), LRESULT(TRUE));
        acLine = 1;
        QCOMPARE(broadcast(), LRESULT(TRUE));
        QTRY_COMPARE(told, (QList<bool>{false, true, false}));
        setSystemPowerStatusForTesting({});
    }
};

QTEST_GUILESS_MAIN(TestPowerSourceWin)
#include "tst_power_source_win.moc"
