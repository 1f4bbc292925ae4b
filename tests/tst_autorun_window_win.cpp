// SPDX-License-Identifier: GPL-3.0-or-later
// The tray's autorun entries on Windows, from the window to the Task Scheduler: this test's
// executable lies in the user's own build folder, so "Enable autorun" must refuse it and say
// what to do.
#include "Autorun_win.h"
#include "Resources.h"
#include "autorun_stored_win.h"
#include "window_fixture.h"

#include <QDir>

class tst_AutorunWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        if (!storeIsPrivate())
            QSKIP("changes the user's settings and scheduled tasks; runs only in a test profile "
                  "(ORVANE_TEST_ROOT)");
    }
    void init() {
        clearStore();
        deleteLogonTask();
    }

    void entries_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("icon");
        QTest::addColumn<QStringList>("advice"); // what the smaller text must say
        QTest::newRow("enable, replaceable")
            << "add"
            << "Error"
            << "Failed to add autorun task. Error=-102" << int(QMessageBox::Critical)
            << QStringList{QDir::toNativeSeparators(executableFilePath()), "administrator rights",
                           "Program Files"};
        // No task to remove: not reported as an error.
        QTest::newRow("disable") << "remove"
                                 << "Success"
                                 << "Autorun on system startup Disabled"
                                 << int(QMessageBox::Information) << QStringList{};
    }
    void entries() {
        QFETCH(QString, action);
        QFETCH(QString, title);
        QFETCH(QString, text);
        QFETCH(int, icon);
        QFETCH(QStringList, advice);
        WindowFixture f;
        auto& w = f.build();
        auto a = f.access();
        // As after a start with --minimized.
        w.showMinimized();
        w.hide();
        BoxAnswerer boxes;
        boxes.answer(QStringLiteral("OK"));
        a.autorunTaskRun(action);

        QVERIFY(boxes.seen());
        QCOMPARE(boxes.seen()->title, title);
        QCOMPARE(boxes.seen()->text, text);
        QCOMPARE(int(boxes.seen()->icon), icon);
        for (const QString& part : advice)
            QVERIFY2(boxes.seen()->informativeText.contains(part),
                     qPrintable(boxes.seen()->informativeText));
        if (advice.isEmpty())
            QCOMPARE(boxes.seen()->informativeText, QString());
        QVERIFY(!storedTaskXml());
        QVERIFY(!w.isVisible());
        QVERIFY(w.isMinimized());
    }
};

QTEST_MAIN(tst_AutorunWindow)
#include "tst_autorun_window_win.moc"
