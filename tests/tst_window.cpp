// SPDX-License-Identifier: GPL-3.0-or-later
// The main window on the simulated laptop: construction, modes and fan boost, the G key,
// the About box, the tray icon and the autorun entries.

#include "HistoryPlot.h"
#include "HistoryView.h"
#include "HistoryWindow.h"
#include "backend_fakes.h"
#include "window_fixture.h"

#include <QDir>
#include <QFile>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSlider>
#include <stdexcept>

namespace {

// Hardware names that cannot be read at all.
struct FailingNames : HardwareInfoSource {
    // Throws whatever class is asked for, so the title lookup meets an exception rather than an
    // empty list. Both must end in the same fallback titles.
    std::vector<InstanceProperties> instances(const std::string&) override {
        throw PlatformError("names unavailable");
    }
};

// Finds the timer by type, not by name, through the panel's whole subtree. A second timer added
// anywhere in the panel could come first in the list and be taken for the slider's settle delay.
QTimer* debounceOf(ThermalUnitWidget* panel) {
    const auto timers = panel->findChildren<QTimer*>();
    return timers.isEmpty() ? nullptr : timers.first();
}

// Moves a panel's slider and waits until its settle delay has run the callback.
void moveSliderAndSettle(ThermalUnitWidget* panel, int value) {
    // A QVERIFY that fails in here returns only from this helper. The calling test is marked as
    // failed but goes on with its next line.
    QTimer* debounce = debounceOf(panel);
    QVERIFY(debounce);
    // The spy has to exist before the slider moves, or a timeout could pass unseen. wait() returns
    // after the timer's event has been handled in full, so the slots run by that timeout are done
    // by then. The 5000 ms is an upper bound, not the delay itself.
    QSignalSpy settled(debounce, &QTimer::timeout);
    panel->setSpeedSlider(value);
    QVERIFY(settled.wait(5000));
}

// The window registers through the real Task Scheduler, and a build folder never passes its
// check of the executable: tst_autorun_window tests the Windows boxes.
[[maybe_unused]] constexpr const char* WINDOWS_AUTORUN =
    "tst_autorun_window tests the Windows registration's boxes";

} // namespace

// Each test makes its own WindowFixture: build() runs the window's constructor, access() then
// reaches its inner parts, sim records the firmware calls, and lines and notices collect what was
// told. Construction itself already sends words and prints, so a test that checks a later step
// clears these records just before it; otherwise the exact list comparisons would also see the
// start-up.
class TestWindow : public QObject {
    Q_OBJECT

private slots:
    // A QSKIP in initTestCase() skips the whole class. That is needed here because init() clears
    // the store before each test, which must not happen to settings that are not the tests' own.
    void initTestCase() {
        if (!storeIsPrivate())
            QSKIP(NO_PRIVATE_STORE);
    }
    // Runs before each test function and each data row, so nothing stored carries over. The first
    // test, for instance, leaves "app/history/keep" as false, while it expects the switch to be on
    // at the start.
    void init() { clearStore(); }

    void constructionAppliesBalancedOnceAndShowsReadings() {
        WindowFixture f;
        auto& w = f.build();
        auto a = f.access();

        // The probe, then Balanced with the code it settled; nothing else reaches the modes.
        QCOMPARE(f.controlWords(1), (std::vector<std::uint32_t>{0x0000A001, 0x0000A001}));
        // controlWords(1) gives the mode words and controlWords(2) the fan boosts; the Custom test
        // below shows both kinds in one list. Starting in Balanced must not touch a fan.
        QVERIFY(f.controlWords(2).empty());
        QCOMPARE(a.mode(), ModeName::Balanced);
        const QStringList printed = f.printed();
        // The platform's own place: a file on Linux, a registry key on Windows, named plainly.
        const QString location = QSettings(QSettings::NativeFormat, QSettings::UserScope,
                                           QStringLiteral("orvane.app"), QStringLiteral("DOVO"))
                                     .fileName();
        // value(0) gives an empty string when nothing was printed, so the comparison fails with a
        // message instead of running past the end of the list.
        QCOMPARE(printed.value(0), QStringLiteral("Settings location: ") + location);
        QVERIFY(location.contains(QLatin1String("orvane.app")));
        QVERIFY(!location.contains(QLatin1String("https:")));
        // The printed 160 is 0xA0, the code inside the word 0x0000A001 checked above. The line and
        // the firmware call must name the same code.
        QCOMPARE(printed.mid(1),
                 (QStringList{"Balanced mode patch: 160", "Set mode Balanced: ok"}));

        // The first update ran inside the constructor, before any timer tick.
        QCOMPARE(a.gpu()->getTemp(), 60);
        QCOMPARE(a.cpu()->getTemp(), 55);
        QVERIFY(!a.tray()->icon().isNull());
        QVERIFY(!w.isVisible());
        // The sliders work in Custom alone, and the window starts in Balanced.
        QVERIFY(!a.gpu()->findChildren<QSlider*>().first()->isEnabled());

        QCOMPARE(w.objectName(), QStringLiteral("QMainWindow"));
        QCOMPARE(w.windowTitle(), QStringLiteral("Orvane"));
        const QStringList titles = {a.gpu()->findChildren<QLabel*>().first()->text(),
                                    a.cpu()->findChildren<QLabel*>().first()->text()};
        QCOMPARE(titles, (QStringList{"Test GPU 42", "Test CPU 9000"}));

        // The counts fit one entry per degree with both ends included: 90 - 50 + 1 = 41 puts "90"
        // at index 40, and 100 - 50 + 1 = 51 puts "100" at index 50.
        QCOMPARE(a.limitGPU()->count(), 41);
        QCOMPARE(a.limitGPU()->itemText(0), QStringLiteral("50"));
        QCOMPARE(a.limitGPU()->itemText(40), QStringLiteral("90"));
        QCOMPARE(a.limitCPU()->count(), 51);
        QCOMPARE(a.limitCPU()->itemText(50), QStringLiteral("100"));
        QCOMPARE(a.limitGPU()->toolTip(), QStringLiteral("Threshold GPU temp"));
        QCOMPARE(a.limitCPU()->toolTip(), QStringLiteral("Threshold CPU temp"));
        QVERIFY(a.failsafeCB()->isChecked());
        const QString failsafeTip = QStringLiteral(
            "Switch to G-mode (fans on max) when GPU temp reaches 85°C or CPU reaches 95°C");
        QCOMPARE(a.failsafeCB()->toolTip(), failsafeTip);
        // Choosing an entry must reach the threshold at once, without any confirming step, while
        // the tool-tip keeps its text.
        a.limitGPU()->setCurrentText(QStringLiteral("50"));
        QCOMPARE(a.gpuThreshold(), 50);
        QCOMPARE(a.failsafeCB()->toolTip(), failsafeTip);

        // The order matters beyond this check: tests pick actions by index, 0 for "Show", 1 for
        // "History…" and 6 for "Keep history". A separator would appear here as an empty text and
        // shift the indexes after it.
        QStringList entries;
        for (auto* action : a.menu()->actions())
            entries << action->text();
        QCOMPARE(entries,
                 (QStringList{"Show", "History…", "Enable autorun", "Disable autorun", "On battery",
                              "On charger", "Keep history", "Restore Default", "Exit"}));
        // The history's switch shows it on, and is stored at once when switched.
        QAction* keep = a.menu()->actions().value(6);
        QVERIFY(keep->isCheckable() && keep->isChecked());
        keep->trigger();
        QVERIFY(!f.program->history().kept());
        QCOMPARE(storeOnDisk(STORE_ORGANIZATION, STORE_APPLICATION).value("app/history/keep"),
                 "false");
        QCOMPARE(a.tray()->toolTip(),
                 QStringLiteral(
                     "GPU 60 \u00B0C, \u22482600 RPM / CPU 55 \u00B0C, \u22482100 RPM / Balanced"));
    }

    void titlesFallBackWhenNamesAreMissing_data() {
        QTest::addColumn<bool>("failing");
        QTest::addColumn<std::string>("names");
        QTest::newRow("no instances")
            << false << std::string(R"(, "processor": null, "videoControllers": [])");
        QTest::newRow("empty names")
            << false << std::string(R"(, "processor": "", "videoControllers": [{"Name": ""}])");
        QTest::newRow("the query fails") << true << std::string();
    }
    void titlesFallBackWhenNamesAreMissing() {
        QFETCH(bool, failing);
        QFETCH(std::string, names);
        // Each row's names continue the JSON object after "temperatures", which is why they begin
        // with a comma and why the closing brace is added only here.
        const std::string profile =
            R"({"fans": [{"id": 49, "sensors": [1]}, {"id": 50, "sensors": [6]}],
                "temperatures": {"1": 50, "6": 50})" +
            names + "}";
        WindowFixture f(profile);
        // The replacement has to be in place before build(), because the window reads the names
        // while it is constructed. The firmware stays the same simulator, so only the name query
        // fails.
        if (failing)
            f.dovo = std::make_unique<DOVOThermal>(std::make_unique<DOVOWmiWrapper>(f.sim),
                                                   std::make_unique<FailingNames>());
        f.build();
        auto a = f.access();
        QCOMPARE(a.gpu()->findChildren<QLabel*>().first()->text(), QStringLiteral("GPU"));
        QCOMPARE(a.cpu()->findChildren<QLabel*>().first()->text(), QStringLiteral("CPU"));
    }

    void windowHasFixedWidthAndNoMaximize() {
        WindowFixture f;
        auto& w = f.build();
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const QSize shown = w.size();
        QCOMPARE(shown.width(), 600);
        QVERIFY(shown.height() > 100);
        QCOMPARE(shown.height(), w.minimumHeight());
        // resize() is clamped to the widget's minimum and maximum size. Asking for 900 by 900 and
        // still getting the old size shows that both width and height are bounded from above.
        w.resize(900, 900);
        QCOMPARE(w.size(), shown);
        QVERIFY(!(w.windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(w.windowFlags() & Qt::WindowMinimizeButtonHint);
        QVERIFY(w.windowFlags() & Qt::WindowCloseButtonHint);
    }

    // Balanced is already set by the constructor, so the click chooses the mode that is shown.
    // Only Thermal_Control calls are looked at; reading sensors would not count against the test.
    void reselectingTheModeCallsNothing() {
        WindowFixture f;
        f.build();
        auto a = f.access();
        f.sim->clearCalls();
        f.lines->clear();
        QTest::mouseClick(a.modeButton("Balanced"), Qt::LeftButton);
        QCOMPARE(a.mode(), ModeName::Balanced);
        QVERIFY(f.words("Thermal_Control").empty());
        QVERIFY(f.printed().isEmpty());
    }

    void customDrivesBothFansAndOtherModesDoNot() {
        WindowFixture f;
        f.build();
        auto a = f.access();
        a.gpu()->setSpeedSlider(40);
        a.cpu()->setSpeedSlider(90);
        // Lets the delays started by the two lines above run out, so that no late callback falls
        // among the calls checked further down.
        a.settleSliders();

        // In Balanced a slider move is settled but reaches no fan.
        f.sim->clearCalls();
        // The new value is kept even though no fan gets it now: when Custom is chosen below, the
        // GPU fan is sent 45 and not the earlier 40.
        moveSliderAndSettle(a.gpu(), 45);
        QVERIFY(f.words("Thermal_Control").empty());

        f.lines->clear();
        // The whole list is compared, so the order counts too: first the word that sets Custom,
        // then the two boosts, and nothing else.
        QTest::mouseClick(a.modeButton("Custom"), Qt::LeftButton);
        QCOMPARE(a.mode(), ModeName::Custom);
        QVERIFY(a.gpu()->findChildren<QSlider*>().first()->isEnabled());
        QVERIFY(a.cpu()->findChildren<QSlider*>().first()->isEnabled());
        // GPU first (fan 50), then CPU (fan 49).
        QCOMPARE(f.words("Thermal_Control"),
                 (std::vector<std::uint32_t>{0x00000001, boostWord(50, 45), boostWord(49, 90)}));
        QCOMPARE(f.printed(), (QStringList{"Set mode Custom: ok", "Set GPU fan speed to 45: ok",
                                           "Set CPU fan speed to 90: ok"}));

        // Either slider writes both fans once it settles.
        f.sim->clearCalls();
        // Only the CPU slider moves, from 90 to 100, yet the GPU's unchanged 45 is expected again
        // as the first word.
        moveSliderAndSettle(a.cpu(), 100);
        QCOMPARE(f.controlWords(2),
                 (std::vector<std::uint32_t>{boostWord(50, 45), boostWord(49, 100)}));

        // Leaving Custom applies only the new mode.
        f.sim->clearCalls();
        QTest::mouseClick(a.modeButton("G mode"), Qt::LeftButton);
        QCOMPARE(f.words("Thermal_Control"), (std::vector<std::uint32_t>{0x0000AB01}));
        QVERIFY(!a.cpu()->findChildren<QSlider*>().first()->isEnabled());
        f.sim->clearCalls();
        // A disabled slider can still be moved by code, and the helper checks that the delay
        // really ran out. So it is the callback that must see that the mode is no longer Custom
        // and write nothing.
        moveSliderAndSettle(a.cpu(), 20);
        QVERIFY(f.words("Thermal_Control").empty());
        // No notice for changes made by a click.
        QVERIFY(f.notices->empty());
    }

    // After a resume the shown mode reaches the firmware again as a click would send it (in
    // Custom with both boosts), with a line of its own before and no notice.
    void resumeReappliesTheShownMode_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("Balanced") << "Balanced"
                                  << QStringList{"Resumed: applying Balanced",
                                                 "Set mode Balanced: ok"};
        QTest::newRow("G mode") << "G_Mode"
                                << QStringList{"Resumed: applying G_Mode", "Set mode G_Mode: ok"};
        QTest::newRow("Custom") << "Custom"
                                << QStringList{"Resumed: applying Custom", "Set mode Custom: ok",
                                               "Set GPU fan speed to 40: ok",
                                               "Set CPU fan speed to 90: ok"};
    }
    // Records what choosing the mode sends and then expects exactly the same words from the
    // resume, rather than repeating the codes here. The sliders are settled before each recording,
    // so the only boosts in it are those that belong to the mode.
    void resumeReappliesTheShownMode() {
        QFETCH(QString, mode);
        QFETCH(QStringList, lines);
        WindowFixture f;
        f.build();
        auto a = f.access();
        a.gpu()->setSpeedSlider(40);
        a.cpu()->setSpeedSlider(90);
        a.settleSliders();
        // From another mode, so that choosing this one reaches the firmware.
        a.modeSwitch()->setChecked(mode == ModeName::G_Mode ? ModeName::Balanced
                                                            : ModeName::G_Mode);
        f.sim->clearCalls();
        a.modeSwitch()->setChecked(mode);
        a.settleSliders();
        const auto chosen = f.words("Thermal_Control");
        // Without this, a mode change that sent nothing would match a resume that sent nothing,
        // and the test would pass for no reason.
        QVERIFY(!chosen.empty());

        f.sim->clearCalls();
        f.lines->clear();
        f.program->reapplyAfterResume();
        QCOMPARE(f.words("Thermal_Control"), chosen);
        // Balanced has no "Balanced mode patch" line here: its code was settled at start-up and is
        // not probed again on resume.
        QCOMPARE(f.printed(), lines);
        QCOMPARE(a.mode(), mode);
        QVERIFY(f.notices->empty());
    }

    void refusedFanBoostOnlyPrintsFail() {
        WindowFixture f;
        f.build();
        auto a = f.access();
        a.settleSliders();
        QTest::mouseClick(a.modeButton("Custom"), Qt::LeftButton);
        f.lines->clear();
        f.sim->setFailing(true); // a platform error on every call from now on
        // Failing starts only after Custom is set, because a mode that cannot be set ends the
        // program. The first fan's failure must not keep the second from being tried, and both are
        // reported. The CPU's 60 is the value its slider has when the test does not move it.
        moveSliderAndSettle(a.gpu(), 70);
        QCOMPARE(f.printed(),
                 (QStringList{"Set GPU fan speed to 70: fail", "Set CPU fan speed to 60: fail"}));
        QCOMPARE(a.mode(), ModeName::Custom);
        QCOMPARE(a.gpu()->getSpeedSlider(), 70);
    }

    void refusedModeIsFatal_data() {
        QTest::addColumn<bool>("platformError");
        QTest::addColumn<QString>("why"); // the box's informative text
        QTest::newRow("firmware refuses") << false << "Program is terminated";
        QTest::newRow("platform error")
            << true
            << "Simulated firmware: the call Thermal_Control(0x00000001) failed\nProgram is "
               "terminated";
    }
    // refuseModes holds the mode code in decimal, and 0 is Custom's, as in the word 0x00000001. In
    // the second row every call fails as well, so the box gives the platform's error text before
    // the closing line instead of that line alone.
    void refusedModeIsFatal() {
        QFETCH(bool, platformError);
        QFETCH(QString, why);
        WindowFixture f(R"({"fans": [{"id": 49, "sensors": [1]}, {"id": 50, "sensors": [6]}],
                            "temperatures": {"1": 50, "6": 50}, "refuseModes": [0]})");
        f.build();
        auto a = f.access();
        f.lines->clear();
        // Must come after build(): with failing calls the constructor could not set Balanced and
        // would end the program before the step under test.
        f.sim->setFailing(platformError);
        // The box blocks until it is answered, so the answer has to be ready before the mode is
        // changed.
        BoxAnswerer boxes;
        boxes.answer(QStringLiteral("OK"));
        // In these tests the end of the process arrives as a ProcessEnded exception carrying the
        // exit status. If onModeChange() returned normally, QFAIL would be reached.
        try {
            a.onModeChange(ModeName::Custom);
            QFAIL("the process did not end");
        } catch (const ProcessEnded& ended) {
            QCOMPARE(ended.status, 1);
        }
        // The cleanup line is expected in both rows, so the cleanup has to be carried through even
        // while every firmware call fails.
        QCOMPARE(f.printed(), (QStringList{"Set mode Custom: fail", "Cleanup: done"}));
        QVERIFY(boxes.seen());
        QCOMPARE(boxes.seen()->title, QStringLiteral("Oh-oh"));
        QCOMPARE(boxes.seen()->text, QStringLiteral("Failed to set mode Custom"));
        QCOMPARE(boxes.seen()->informativeText, why);
        QCOMPARE(boxes.seen()->icon, QMessageBox::Critical);
        QVERIFY(f.notices->empty());
    }

    // G mode is the fail-safe's: a refusal is told, with its reason, and the program watches on.
    void refusedGModeKeepsTheProgram_data() {
        QTest::addColumn<bool>("platformError");
        QTest::addColumn<QString>("why");
        QTest::newRow("firmware refuses") << false << "the firmware refused it";
        QTest::newRow("platform error")
            << true << "Simulated firmware: the call Thermal_Control(0x0000AB01) failed";
    }
    // The refused code 171 is 0xAB, the one in G mode's word 0x0000AB01, so Balanced still works
    // at start-up. Unlike Custom above, the refusal opens no box and throws nothing; its reason
    // goes to a printed line and to one notice.
    void refusedGModeKeepsTheProgram() {
        QFETCH(bool, platformError);
        QFETCH(QString, why);
        WindowFixture f(R"({"fans": [{"id": 49, "sensors": [1]}, {"id": 50, "sensors": [6]}],
                            "temperatures": {"1": 50, "6": 50}, "refuseModes": [171]})");
        f.build();
        auto a = f.access();
        f.lines->clear();
        f.notices->clear();
        f.sim->setFailing(platformError);
        a.onModeChange(ModeName::G_Mode);
        QCOMPARE(f.printed(),
                 (QStringList{"Set mode G_Mode: fail",
                              "G mode not set, the fail-safe keeps watching: " + why}));
        QCOMPARE(f.notices->size(), std::size_t{1});
        QCOMPARE(f.notices->front().lines, (QStringList{"G mode not set", why}));
        f.sim->setFailing(false);
        // A further tick with the firmware answering again shows that the program is still
        // running. A cleanup line would mean that it had begun to end.
        a.tick();
        QCOMPARE(f.printedMatching("Cleanup"), QStringList());
    }

    // The history view is made only when opened, from the tray menu or the window's button, once
    // however often asked for; it shows the kept samples and moves on at each tick; closed, it is
    // gone until opened again.
    void historyViewOpenedFromTheTrayAndTheWindow() {
        WindowFixture f;
        auto& w = f.build();
        auto a = f.access();
        QVERIFY(!f.program->historyWindowIfOpen());
        // Goes through the window pointer without a check, so it may be called only while the
        // history window is open.
        const auto momentsShown = [&] {
            return f.program->historyWindowIfOpen()->view()->plot()->chart().moments().size();
        };
        a.menu()->actions().value(1)->trigger();
        // A QPointer turns null when its object is destroyed, which lets the test ask below
        // whether the window is really gone. A plain pointer would dangle.
        QPointer<HistoryWindow> opened = f.program->historyWindowIfOpen();
        QVERIFY(opened && opened->isVisible());
        QCOMPARE(momentsShown(), f.program->history().store().samplesSince(0).size());
        const std::size_t before = momentsShown();
        a.tick();
        QCOMPARE(momentsShown(), before + 1);
        a.menu()->actions().value(1)->trigger();
        QCOMPARE(f.program->historyWindowIfOpen(), opened.data());

        opened->close();
        // Closing only schedules the deletion. No event loop runs at this point to carry it out,
        // so the deferred deletes are delivered by hand.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!opened);
        a.tick(); // nothing left to refresh
        // Takes the first push button found in the window; the text check below makes sure that it
        // is the history button and not another one.
        auto* button = w.findChild<QPushButton*>();
        QVERIFY(button);
        QCOMPARE(button->text(), "History…");
        button->click();
        QVERIFY(f.program->historyWindowIfOpen());
        QVERIFY(f.program->historyWindowIfOpen() != opened.data());
    }

    void refusalWithARemedyNamesItInTheBox() {
        WindowFixture f;
        // The simulated laptop, except that Custom fails as a file without the right to write.
        auto firmware = std::make_shared<ScriptedFirmware>();
        // Everything but the one word for Custom goes on to the simulator. Balanced can therefore
        // be set at start-up and sensors read as usual, and the failure comes only with the mode
        // change under test.
        firmware->script = [sim = f.sim](const std::string& method, std::uint32_t word) {
            if (method == "Thermal_Control" && word == 0x0001)
                throw RemediablePlatformError("No right to write /x: join the group");
            return sim->invoke(method, word);
        };
        f.dovo = std::make_unique<DOVOThermal>(std::make_unique<DOVOWmiWrapper>(firmware),
                                               std::make_unique<FixedHardwareInfo>());
        f.build();
        BoxAnswerer boxes;
        boxes.answer(QStringLiteral("OK"));
        // The remedy's own text must reach the box unchanged, as the line before "Program is
        // terminated".
        QVERIFY_THROWS_EXCEPTION(ProcessEnded, f.access().onModeChange(ModeName::Custom));
        QVERIFY(boxes.seen());
        QCOMPARE(boxes.seen()->text, QStringLiteral("Failed to set mode Custom"));
        QCOMPARE(boxes.seen()->informativeText,
                 QStringLiteral("No right to write /x: join the group\nProgram is terminated"));
    }

    void refusedBalancedAtStartIsFatal() {
        WindowFixture f(R"({"fans": [{"id": 49, "sensors": [1]}, {"id": 50, "sensors": [6]}],
                            "temperatures": {"1": 50, "6": 50}, "refuseModes": [151, 160]})");
        // Set up before build(), because here the box opens inside the window's constructor. A box
        // without an answer would block the test there.
        BoxAnswerer boxes;
        boxes.answer(QStringLiteral("OK"));
        try {
            f.build();
            QFAIL("the process did not end");
        } catch (const ProcessEnded& ended) {
            QCOMPARE(ended.status, 1);
        }
        // mid(1) leaves out the settings location, which is printed first. The refused 151 and 160
        // are 0x97 and 0xA0; with both refused the patch finds no code, prints False, and setting
        // Balanced fails.
        QCOMPARE(f.printed().mid(1), (QStringList{"Balanced mode patch: False",
                                                  "Set mode Balanced: fail", "Cleanup: done"}));
        QVERIFY(boxes.seen());
        QCOMPARE(boxes.seen()->text, QStringLiteral("Failed to set mode Balanced"));
    }

    void gKeyTogglesGMode_data() {
        QTest::addColumn<QString>("start");
        QTest::addColumn<bool>("byKeyFirst");
        QTest::addColumn<QString>("afterSecondPress");
        QTest::newRow("from Balanced") << "Balanced" << true << "Balanced";
        QTest::newRow("from Custom") << "Custom" << true << "Custom";
        // G mode chosen by a click: the key has remembered nothing and goes to Balanced.
        QTest::newRow("G mode by a click") << "G_Mode" << false << "Balanced";
    }
    // The first press enters G mode and remembers the mode before it; the second goes back there.
    // The row without a first press starts in G mode, so its single press has nothing to return
    // to. QTRY_COMPARE keeps the event loop running until the queued key press has been handled.
    void gKeyTogglesGMode() {
        QFETCH(QString, start);
        QFETCH(bool, byKeyFirst);
        QFETCH(QString, afterSecondPress);
        WindowFixture f;
        f.build();
        auto a = f.access();
        a.gpu()->setSpeedSlider(30);
        a.cpu()->setSpeedSlider(80);
        a.settleSliders();
        a.modeSwitch()->setChecked(start);
        f.sim->clearCalls();

        if (byKeyFirst) {
            a.pressGKey();
            // Queued: handled from the event loop, never inside the emitter.
            QCOMPARE(a.mode(), start);
            QTRY_COMPARE(a.mode(), ModeName::G_Mode);
            QCOMPARE(f.notices->size(), std::size_t(1));
            const Notice& notice = f.notices->back();
            QCOMPARE(notice.lines,
                     (QStringList{"G-Mode", "GPU: 60°C, CPU: 55°C", "Thermal mode changed"}));
            QVERIFY(notice.expiration);
            // secsTo() gives whole seconds, so the moments since the notice was made can turn a
            // five-second expiry into 4.
            const auto inSeconds = QDateTime::currentDateTime().secsTo(*notice.expiration);
            QVERIFY(inSeconds >= 4 && inSeconds <= 5);
            QVERIFY(notice.imagePath.endsWith(QLatin1String("icons/gaugeIcon.png")));
            f.sim->clearCalls();
        }
        // The count is taken here because the rows differ: a first press by key has already left
        // one notice, a mode chosen by setChecked() none.
        const std::size_t before = f.notices->size();
        a.pressGKey();
        QTRY_COMPARE(a.mode(), afterSecondPress);
        QCOMPARE(f.notices->size(), before + 1);
        // replace() changes the string in place, so it works on a copy; afterSecondPress must keep
        // the mode's own name for the check below.
        QString expected = afterSecondPress;
        QCOMPARE(f.notices->back().lines.value(0), expected.replace('_', '-'));
        // The calls were cleared after the first press, so these boosts come from the return
        // alone. Going back to Custom has to send both slider values again, 30 for the GPU and 80
        // for the CPU.
        if (afterSecondPress == ModeName::Custom)
            QCOMPARE(f.controlWords(2),
                     (std::vector<std::uint32_t>{boostWord(50, 30), boostWord(49, 80)}));
        else
            QVERIFY(f.controlWords(2).empty());
    }

    void aboutOnRightReleaseOnly() {
        WindowFixture f;
        auto& w = f.build();
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        BoxAnswerer boxes;
        boxes.answer(QStringLiteral("OK"));
        QTest::mouseRelease(&w, Qt::LeftButton, {}, QPoint(300, 5));
        QTest::mouseRelease(&w, Qt::MiddleButton, {}, QPoint(300, 5));
        // Gives a box that was only queued by the two releases the chance to open before the
        // check.
        QCoreApplication::processEvents();
        QVERIFY(!boxes.seen()); // a box would have blocked the release until answered

        QTest::mouseRelease(&w, Qt::RightButton, {}, QPoint(300, 5));
        QVERIFY(boxes.seen());
        QCOMPARE(boxes.seen()->title, QStringLiteral("About"));
        QCOMPARE(boxes.seen()->text, QStringLiteral("Orvane v1.6.2"));
        QCOMPARE(boxes.seen()->informativeText,
                 ORVANE_GUI::APP_DESCRIPTION + QStringLiteral("\norvane.app"));
        QCOMPARE(boxes.seen()->icon, QMessageBox::Information);
    }

    void trayDoubleClickAndShowBringTheWindowBack() {
        WindowFixture f;
        auto& w = f.build();
        auto a = f.access();
        // The signal is emitted directly, which needs no real tray. A single or middle click must
        // leave the window hidden.
        emit a.tray()->activated(QSystemTrayIcon::Trigger);
        emit a.tray()->activated(QSystemTrayIcon::MiddleClick);
        QVERIFY(!w.isVisible());
        emit a.tray()->activated(QSystemTrayIcon::DoubleClick);
        QVERIFY(w.isVisible());
        QVERIFY(!w.isMinimized());

        // A minimized window still counts as visible in Qt, so after "Show" it is isMinimized()
        // that tells whether the window really came back.
        w.showMinimized();
        a.menu()->actions().at(0)->trigger(); // "Show"
        QVERIFY(w.isVisible());
        QVERIFY(!w.isMinimized());
    }

    void autorunReportsAndHidesAgain_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("breakAutostart");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("icon");
        QTest::newRow("enable") << "add" << false << "Success"
                                << "Autorun on system startup Enabled"
                                << int(QMessageBox::Information);
        QTest::newRow("disable") << "remove" << false << "Success"
                                 << "Autorun on system startup Disabled"
                                 << int(QMessageBox::Information);
        // A failed removal is not reported as an error.
        QTest::newRow("disable fails")
            << "remove" << true << "Success"
            << "Autorun on system startup Disabled" << int(QMessageBox::Information);
        QTest::newRow("enable fails")
            << "add" << true << "Error"
            << "Failed to add autorun task. Error=%1" << int(QMessageBox::Critical);
    }
    void autorunReportsAndHidesAgain() {
#ifdef Q_OS_WIN
        QSKIP(WINDOWS_AUTORUN);
#endif
        QFETCH(QString, action);
        QFETCH(bool, breakAutostart);
        QFETCH(QString, title);
        QFETCH(QString, text);
        QFETCH(int, icon);
        // The test deletes whatever is at this path, before and after its run, so XDG_CONFIG_HOME
        // must name a folder of the tests' own.
        const QString autostart = qEnvironmentVariable("XDG_CONFIG_HOME") + "/autostart";
        // Both removals are needed, since an interrupted run may have left either a folder or the
        // blocking file. Each call leaves the other kind alone.
        QDir(autostart).removeRecursively();
        QFile::remove(autostart);
        if (breakAutostart) { // a plain file where the directory belongs: nothing can be written
            QFile blocker(autostart);
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }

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
        // escape() turns "%1" into "\%1", and replacing the "%1" leaves the backslash before the
        // hyphen, which then still means a plain hyphen. The number's pattern becomes
        // "\-?[1-9][0-9]*": it takes 5 or -13 but not 0, so an error code of zero fails the check.
        if (text.contains(QLatin1String("%1")))
            QVERIFY(
                QRegularExpression(QRegularExpression::escape(text).replace("%1", "-?[1-9][0-9]*"))
                    .match(boxes.seen()->text)
                    .hasMatch());
        else
            QCOMPARE(boxes.seen()->text, text);
        QCOMPARE(int(boxes.seen()->icon), icon);
        // The box may bring the window up for its time, but afterwards both states must be as
        // before: hidden, and still marked as minimized.
        QVERIFY(!w.isVisible());
        QVERIFY(w.isMinimized());
        QFile::remove(autostart);
        QDir(autostart).removeRecursively();
    }

    void autorunHidesAMinimizedWindowAndLeavesATrayWindowAlone() {
#ifdef Q_OS_WIN
        QSKIP(WINDOWS_AUTORUN);
#endif
        WindowFixture f;
        auto& w = f.build();
        auto a = f.access();
        BoxAnswerer boxes;

        w.showMinimized(); // minimized by the title bar: still on the taskbar
        boxes.answer(QStringLiteral("OK"));
        a.autorunTaskRun(QStringLiteral("remove"));
        QVERIFY(boxes.seen());
        // Minimized alone, the window counted as visible before the call, so this shows that the
        // run itself hid it.
        QVERIFY(!w.isVisible());

        // showNormal() first takes away the minimized state left from above. Without it the window
        // would be hidden and minimized, which is the case the test before this one covers.
        w.showNormal();
        w.hide(); // closed to the tray: hidden, not minimized
        boxes.answer(QStringLiteral("OK"));
        a.autorunTaskRun(QStringLiteral("remove"));
        QVERIFY(boxes.seen());
        QVERIFY(!w.isVisible());
        QVERIFY(!w.isMinimized());
    }
};

// QTEST_MAIN creates a QApplication, which widgets need; the variant without a GUI would not do
// here.
QTEST_MAIN(TestWindow)
#include "tst_window.moc"
