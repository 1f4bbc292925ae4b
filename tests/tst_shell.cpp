// SPDX-License-Identifier: GPL-3.0-or-later
#include "Dialogs.h"
#include "FirstFrame.h"
#include "ProcessEnd.h"
#include "Resources.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

namespace {

// Tests the message boxes, the end of the process, the lookup of resource files, the step after
// the first frame and the program icon. A message box blocks its caller in an event loop of its
// own, so a test first schedules the answer and then opens the box; the answer copies what is
// shown into a Seen and closes the box. The real end of the process is replaced by a throw of this
// type, which carries the exit status back to a catch in the test. Steps registered for the
// process end run once, so those of one test don't return in the next.
struct ProcessEnded {
    int status;
};

// What a message box showed, read while it was open.
struct Seen {
    // Stays false when no box was open as the answer ran. Tests check it first, because the other
    // fields would then hold only their defaults.
    bool found = false;
    QString title, text, informative, detailed;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    bool parentless = false;
    bool programIcon = false;
    // Filled in the same loop as the roles, so equal indexes describe the same button.
    QStringList labels;
    QList<QMessageBox::ButtonRole> roles;
    // Means something only for a box that has a No button, which is the one it is compared with.
    bool escapeIsSecond = false;
    std::optional<QString> checkBox; // its text, when there is one
    // The state before the answer acts, which is the state the box opened with.
    bool checkBoxTicked = false;
};

// Answers the next message box from inside its own event loop: records it, then acts on it.
void answerNextBox(Seen& seen, std::function<void(QMessageBox&)> act) {
    // A zero timer fires once an event loop runs, and the next one to run is the box's own. This
    // must therefore be called before the blocking call, and the caller's Seen must live until the
    // timer has fired.
    QTimer::singleShot(0, [&seen, act = std::move(act)] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        seen.found = true;
        seen.title = box->windowTitle();
        seen.text = box->text();
        seen.informative = box->informativeText();
        seen.detailed = box->detailedText();
        seen.icon = box->icon();
        seen.buttons = box->standardButtons();
        seen.parentless = box->parentWidget() == nullptr;
        // The icon file holds a single 256 x 256 image, so this size tells the program's icon from
        // a default one.
        seen.programIcon = box->windowIcon().availableSizes().contains(QSize(256, 256));
        for (QAbstractButton* button : box->buttons()) {
            // Strips the keyboard shortcut marker, so "&Yes" compares equal to "Yes".
            seen.labels << button->text().remove(u'&');
            seen.roles << box->buttonRole(button);
        }
        seen.escapeIsSecond = box->escapeButton() == box->button(QMessageBox::No);
        if (QCheckBox* check = box->checkBox()) {
            seen.checkBox = check->text();
            seen.checkBoxTicked = check->isChecked();
        }
        // Comes last because it closes the box, and because a tick made by the answer must not
        // show up in the recorded state.
        act(*box);
    });
}

// The ways to leave a confirm box. First and Second are the Yes and No buttons whatever their
// labels say; Escape and Close press no button and must count as the second.
enum class Answer { First, Second, Escape, Close };

} // namespace

class TestShell : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // Installed for the whole run, so each call that ends the process needs a catch for
        // ProcessEnded around it.
        setProcessEndForTesting([](int status) { throw ProcessEnded{status}; });
    }
    void cleanupTestCase() { setProcessEndForTesting({}); }

    void alertBox_data() {
        QTest::addColumn<QMessageBox::Icon>("icon");
        QTest::addColumn<QString>("message2");
        QTest::newRow("information with detail") << QMessageBox::Information << "The detail";
        QTest::newRow("warning, no detail") << QMessageBox::Warning << "";
        QTest::newRow("critical") << QMessageBox::Critical << "Program is terminated";
    }
    void alertBox() {
        QFETCH(QMessageBox::Icon, icon);
        QFETCH(QString, message2);
        Seen seen;
        // Without this click alert() would not return, as the box waits for an answer.
        answerNextBox(seen, [](QMessageBox& box) { box.button(QMessageBox::Ok)->click(); });
        alert("Autorun", "Autorun task was added", icon, message2);
        QVERIFY(seen.found);
        QCOMPARE(seen.title, "Autorun");
        QCOMPARE(seen.text, "Autorun task was added");
        QCOMPARE(seen.informative, message2);
        QCOMPARE(seen.icon, icon);
        QCOMPARE(seen.buttons, QMessageBox::Ok);
        QVERIFY(seen.parentless);
        QVERIFY(seen.programIcon);
        QVERIFY(!seen.checkBox);
    }

    void confirmBox_data() {
        QTest::addColumn<QStringList>("options"); // empty: the toolkit's labels
        QTest::addColumn<bool>("dontAskAgain");
        QTest::addColumn<bool>("tick");
        QTest::addColumn<Answer>("answer");
        QTest::addColumn<bool>("first");
        // The expected second half of the result. It is true only if the check box was offered and
        // ticked; a box left unticked gives no value, not false.
        QTest::addColumn<std::optional<bool>>("ticked");
        const QStringList none;
        const QStringList exit{"Exit", "Minimize"};
        const std::optional<bool> absent;
        QTest::newRow("yes") << none << false << false << Answer::First << true << absent;
        QTest::newRow("no") << none << false << false << Answer::Second << false << absent;
        QTest::newRow("escape") << none << false << false << Answer::Escape << false << absent;
        QTest::newRow("close") << none << false << false << Answer::Close << false << absent;
        QTest::newRow("relabelled first")
            << exit << false << false << Answer::First << true << absent;
        QTest::newRow("relabelled escape")
            << exit << false << false << Answer::Escape << false << absent;
        QTest::newRow("unticked box") << exit << true << false << Answer::First << true << absent;
        QTest::newRow("ticked, second button")
            << exit << true << true << Answer::Second << false << std::optional(true);
        QTest::newRow("ticked, first button")
            << exit << true << true << Answer::First << true << std::optional(true);
        // Escape picks the second button's answer but doesn't discard the tick: the result is
        // false together with true.
        QTest::newRow("ticked, escape")
            << exit << true << true << Answer::Escape << false << std::optional(true);
        QTest::newRow("ticked, close")
            << none << true << true << Answer::Close << false << std::optional(true);
        QTest::newRow("unticked, close")
            << none << true << false << Answer::Close << false << absent;
    }
    void confirmBox() {
        QFETCH(QStringList, options);
        QFETCH(bool, dontAskAgain);
        QFETCH(bool, tick);
        QFETCH(Answer, answer);
        QFETCH(bool, first);
        QFETCH(std::optional<bool>, ticked);

        Seen seen;
        answerNextBox(seen, [tick, answer](QMessageBox& box) {
            // Rows that tick also offer the box. Testing the pointer keeps a missing check box
            // from crashing here, so that the comparisons below report it.
            if (tick && box.checkBox())
                QTest::mouseClick(box.checkBox(), Qt::LeftButton);
            switch (answer) {
            case Answer::First:
                QTest::mouseClick(box.button(QMessageBox::Yes), Qt::LeftButton);
                break;
            case Answer::Second:
                QTest::mouseClick(box.button(QMessageBox::No), Qt::LeftButton);
                break;
            case Answer::Escape:
                QTest::keyClick(&box, Qt::Key_Escape);
                break;
            case Answer::Close:
                // Closes the window without going through a button, as its title bar would.
                box.close();
                break;
            }
        });
        // Left empty, it keeps the toolkit's labels. Otherwise a row must give exactly two labels,
        // the first for Yes and the second for No.
        std::optional<std::pair<QString, QString>> labels;
        if (!options.isEmpty())
            labels = std::pair(options[0], options[1]);
        const auto result =
            confirm("Exit", "Do you want to exit or minimize to tray?", labels, dontAskAgain);

        QVERIFY(seen.found);
        QCOMPARE(seen.title, "Exit");
        QCOMPARE(seen.text, "Do you want to exit or minimize to tray?");
        QCOMPARE(seen.informative, "");
        QCOMPARE(seen.icon, QMessageBox::Question);
        QVERIFY(seen.parentless);
        QVERIFY(seen.programIcon);
        QCOMPARE(seen.buttons, QMessageBox::Yes | QMessageBox::No);
        const QStringList expectedLabels = options.isEmpty() ? QStringList{"Yes", "No"} : options;
        QCOMPARE(seen.labels, expectedLabels);
        // New labels must not change the roles: "Exit" still has the Yes role and "Minimize" the
        // No role.
        QCOMPARE(seen.roles, (QList{QMessageBox::YesRole, QMessageBox::NoRole}));
        QVERIFY(seen.escapeIsSecond);
        QCOMPARE(seen.checkBox.has_value(), dontAskAgain);
        if (dontAskAgain)
            QCOMPARE(*seen.checkBox, "Don't ask me again.");
        // Recorded before the answer clicked, so this holds in the ticked rows too: the box opens
        // unticked.
        QVERIFY(!seen.checkBoxTicked);

        QCOMPARE(result.first, first);
        QCOMPARE(result.second, ticked);
    }

    void errorExitShowsBoxThenEnds() {
        QStringList order;
        // The step logs into the same list as the box, which makes their order visible. It refers
        // to a local variable, so it has to run before this test returns.
        addProcessEndStep([&order] { order << "step"; });
        Seen seen;
        answerNextBox(seen, [&order](QMessageBox& box) {
            order << "box";
            QTest::keyClick(&box, Qt::Key_Return);
        });
        // Stays empty if errorExit() returns without ending the process, and the comparison with 1
        // then fails.
        std::optional<int> status;
        try {
            errorExit("DOVO WMI class not found in the system.",
                      "You don't have some drivers installed or your system is not supported.",
                      "Found: no hwmon device.");
        } catch (const ProcessEnded& ended) {
            status = ended.status;
        }
        QCOMPARE(status, 1);
        QCOMPARE(order, (QStringList{"box", "step"}));
        QCOMPARE(seen.title, "Oh-oh");
        QCOMPARE(seen.text, "DOVO WMI class not found in the system.");
        QCOMPARE(seen.informative,
                 "You don't have some drivers installed or your system is not supported.");
        // What the platform found goes behind the details button, below the specified texts.
        QCOMPARE(seen.detailed, "Found: no hwmon device.");
        QCOMPARE(seen.icon, QMessageBox::Critical);
        QCOMPARE(seen.buttons, QMessageBox::Ok);
    }

    // Every step runs once, in order, even after one fails; then the process ends.
    void endProcessRunsSteps() {
        QStringList ran;
        addProcessEndStep([&ran] { ran << "settings"; });
        // The failure must stay inside endProcess(): if it escaped, "last" would not run and no
        // status would arrive.
        addProcessEndStep([] { throw std::runtime_error("disk full"); });
        addProcessEndStep([&ran] { ran << "last"; });
        std::optional<int> status;
        try {
            endProcess(7);
        } catch (const ProcessEnded& ended) {
            status = ended.status;
        }
        QCOMPARE(status, 7);
        QCOMPARE(ran, (QStringList{"settings", "last"}));
        try {
            // The second call finds no steps left. The status changes from 7 to 0, while the list
            // keeps its two entries.
            endProcess(0);
        } catch (const ProcessEnded& ended) {
            status = ended.status;
        }
        QCOMPARE(status, 0);
        QCOMPARE(ran.size(), 2);
    }

    // Found beside the executable, whatever the current directory holds.
    void resourcesBesideExecutable() {
        // A decoy: a copy of the icon under the same relative path. A lookup that starts from the
        // current directory would find it and return a path in here.
        QTemporaryDir planted;
        QVERIFY(QDir(planted.path()).mkpath("icons"));
        QVERIFY(QFile::copy(resourcePath(GUI_ICON), planted.filePath(GUI_ICON)));
        const QString saved = QDir::currentPath();
        QVERIFY(QDir::setCurrent(planted.path()));
        const QString icon = resourcePath(GUI_ICON);
        const QString here = resourcePath();
        // Restored before the comparisons, because a failed one returns at once and would leave
        // the following tests in the temporary directory.
        QVERIFY(QDir::setCurrent(saved));

        const QString dir = QDir::toNativeSeparators(QCoreApplication::applicationDirPath());
        // Only the directory and the joining separator are in native form; the relative part keeps
        // its forward slash.
        QCOMPARE(icon, dir + QDir::separator() + "icons/gaugeIcon.png");
        QCOMPARE(here, dir + QDir::separator() + ".");
        QVERIFY(QFile::exists(icon));
    }

    // The step after the first frame runs once, from the event loop, after the window's first
    // paint; a window that is never painted gets it all the same, and one that is gone never.
    void afterTheFirstFrame() {
        struct Window : QWidget {
            int paints = 0;
            void paintEvent(QPaintEvent*) override { ++paints; }
        };
        Window window;
        // The -1 means the step has not run, which differs from a step that ran before any paint
        // and saw 0.
        int runs = 0, paintsBefore = -1;
        afterFirstFrame(window, [&] {
            ++runs;
            paintsBefore = window.paints;
        });
        window.show();
        // Showing the window must not run the step directly; it has to wait for the event loop,
        // which QTRY_COMPARE runs next.
        QCOMPARE(runs, 0);
        QTRY_COMPARE(runs, 1);
        QVERIFY(paintsBefore >= 1);
        // Forces another paint and lets pending events through, so a step still tied to painting
        // would run a second time.
        window.repaint();
        QCoreApplication::processEvents();
        QCOMPARE(runs, 1);

        // Never shown, so never painted: only the time limit can start its step.
        Window hidden;
        QElapsedTimer waited;
        waited.start();
        afterFirstFrame(hidden, [&] { ++runs; });
        // The limit is five times the expected wait, so a slow machine doesn't fail the test. The
        // lower bound below proves that the step did not run early.
        QTRY_COMPARE_WITH_TIMEOUT(runs, 2, 5 * FIRST_FRAME_WAIT_MS);
        QVERIFY(waited.elapsed() >= FIRST_FRAME_WAIT_MS - 1);

        // Held by pointer so that the window can be destroyed after the step is registered but
        // before it is due.
        auto gone = std::make_unique<Window>();
        afterFirstFrame(*gone, [&] { ++runs; });
        gone.reset();
        // Nothing to wait for but the fallback's time: it must pass without a call.
        QTest::qWait(2 * FIRST_FRAME_WAIT_MS);
        QCOMPARE(runs, 2);
    }

    // The icon file's image at its own size, or scaled down to fit what is asked for; never
    // scaled up.
    void programIconSizes() {
        const QIcon icon = programIcon();
        QCOMPARE(icon.availableSizes(), QList<QSize>{QSize(256, 256)});
        // The image is square, so the shorter side decides: 64 x 48 gives 48 x 48. A request for
        // 512 x 512 gives the 256 x 256 original.
        for (const auto& [asked, given] :
             {std::pair{QSize(32, 32), QSize(32, 32)}, std::pair{QSize(64, 48), QSize(48, 48)},
              std::pair{QSize(512, 512), QSize(256, 256)}}) {
            // The ratio of 1.0 makes the result independent of the screen's scaling, so its size
            // can be compared in plain pixels.
            const QPixmap pixmap = icon.pixmap(asked, 1.0);
            QCOMPARE(pixmap.size(), given);
            QVERIFY(!pixmap.toImage().allGray()); // the drawing, not an empty image
        }
    }

    // In native form, as resourcePath joins it with the native separator.
    void installedDataDirectory() {
        QTemporaryDir prefix;
        QVERIFY(QDir(prefix.path()).mkpath("bin"));
        const QString bin = prefix.filePath("bin");
        const QString nativeBin = QDir::toNativeSeparators(bin);
        // The data directory doesn't exist yet, so the lookup falls back to the executable's own
        // directory.
        QCOMPARE(resourceDirectoryFor(bin, "../share/orvane"), nativeBin);
        QVERIFY(QDir(prefix.path()).mkpath("share/orvane"));
        // The same call after the directory is created now finds it, and the expected path has the
        // ".." resolved: "bin/../share/orvane" becomes "share/orvane" under the prefix.
        QCOMPARE(resourceDirectoryFor(bin, "../share/orvane"),
                 QDir::toNativeSeparators(prefix.filePath("share/orvane")));
        QCOMPARE(resourceDirectoryFor(bin, "."), nativeBin);
    }
};

// Creates the QApplication that the widgets and message boxes need before the first test runs.
QTEST_MAIN(TestShell)
#include "tst_shell.moc"
