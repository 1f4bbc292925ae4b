// SPDX-License-Identifier: GPL-3.0-or-later
// Settings against the real per-user store (the test runner gives the suite its own), and
// closing and exiting the window.

#include "SettingsKey.h"
#include "window_fixture.h"
#include "window_store.h"

#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPoint>
#include <QStandardPaths>

namespace {

#ifdef Q_OS_WIN
// The registry's value types, as the Win32 documentation numbers them.
constexpr unsigned long REG_BINARY_TYPE = 3;
constexpr unsigned long REG_DWORD_TYPE = 4;
#endif

// Values as a settings tool or another program may leave them: text, or a whole number (a
// REG_DWORD where the store is the registry).
using Stored = QList<QPair<QString, QVariant>>;

void store(const Stored& values) {
    replaceStoreOnDisk(ORVANE_GUI::APP_URL, QStringLiteral("DOVO"), values);
}

// The store as a new process would read it from disk.
QMap<QString, QString> onDisk() {
    return storeOnDisk(ORVANE_GUI::APP_URL, QStringLiteral("DOVO"));
}

const QMap<QString, QString> DEFAULTS{{"app/mode", "Balanced"},
                                      {"app/fan/cpu/speed", "60"},
                                      {"app/fan/gpu/speed", "60"},
                                      {"app/fan/cpu/threshold_temp", "95"},
                                      {"app/fan/gpu/threshold_temp", "85"},
                                      {"app/failsafe_is_on_flag", "true"},
                                      {"app/fan/gpu/follows", "slider"},
                                      {"app/fan/gpu/curve", "40:20,60:40,75:80,85:120"},
                                      {"app/fan/cpu/follows", "slider"},
                                      {"app/fan/cpu/curve", "40:20,60:40,75:80,85:120"},
                                      {"app/fan/hysteresis", "3"},
                                      {"app/fan/response", "5"}};

// Ends the process through the window and returns the status.
template <typename End> int endedWith(End end) {
    // The tests count on the exit path throwing ProcessEnded in place of ending the process. A
    // call that simply returns gives -1, which cannot be mistaken for the exit status 0.
    try {
        end();
    } catch (const ProcessEnded& ended) {
        return ended.status;
    }
    return -1;
}

// Qt's serialized form of a list holding a list, and so on, depth deep: "@Variant(" and the
// value in QDataStream's format of version Qt_4_0, as QSettings documents and writes a type it
// has no text for: each level the type id of a list (QMetaType::QVariantList, 9) and its count,
// as 32-bit big-endian numbers. Its decoding recurses once a level.
QString nestedList(int depth) {
    QByteArray bytes;
    for (int level = 0; level < depth; ++level)
        bytes += QByteArray("\0\0\0\x09\0\0\0\x01", 8);
    bytes += QByteArray("\0\0\0\x09\0\0\0\0", 8);
    return QStringLiteral("@Variant(") + QString::fromLatin1(bytes) + u')';
}
// Deep enough to overflow the stack of a main thread (8 MB on Linux, 1 MB on Windows).
constexpr int NESTED_DEPTH = 100000;

} // namespace

class TestWindowSettings : public QObject {
    Q_OBJECT

private slots:
    // init() clears the store and the tests overwrite it, so without a private store they would
    // destroy the user's own settings. A skip here makes Qt Test skip all the test functions of
    // the class.
    void initTestCase() {
        if (!storeIsPrivate())
            QSKIP(NO_PRIVATE_STORE);
    }
    // Qt Test runs this before each data row too, so no row sees what the row before it stored.
    void init() { clearStore(); }

    void emptyStoreGivesDefaultsAndTheFirstTickWritesThem() {
        WindowFixture f;
        f.build();
        auto a = f.access();
        QCOMPARE(a.mode(), ModeName::Balanced);
        QCOMPARE(a.gpu()->getSpeedSlider(), 60);
        QCOMPARE(a.cpu()->getSpeedSlider(), 60);
        QCOMPARE(a.cpuThreshold(), 95);
        QCOMPARE(a.gpuThreshold(), 85);
        QVERIFY(a.failsafeCB()->isChecked());
        QCOMPARE(onDisk(), DEFAULTS);
    }

    void writesOnlyWhenAValueChanged() {
        WindowFixture f;
        f.build();
        auto a = f.access();
        // Whatever is in the store, an unchanged snapshot writes nothing.
        auto withoutMode = DEFAULTS;
        withoutMode.remove("app/mode");
        Stored values;
        for (auto it = withoutMode.begin(); it != withoutMode.end(); ++it)
            values.append({it.key(), it.value()});
        store(values);
        a.tick();
        QVERIFY(!onDisk().contains("app/mode"));
        // One changed value writes all of them again, at once.
        a.limitCPU()->setCurrentText("70");
        a.tick();
        auto expected = DEFAULTS;
        expected["app/fan/cpu/threshold_temp"] = "70";
        QCOMPARE(onDisk(), expected);
    }

    // The six saved values, each changed alone after the first tick wrote the defaults: the
    // next tick has it on disk.
    void savesEachValueChangedAlone_data() {
        QTest::addColumn<std::function<void(WindowTestAccess&)>>("change");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("saved");
        const auto row = [](const char* name, std::function<void(WindowTestAccess&)> change,
                            const QString& key, const QString& saved) {
            QTest::newRow(name) << change << key << saved;
        };
        row(
            "mode", [](WindowTestAccess& a) { a.modeSwitch()->setChecked("G_Mode"); }, "app/mode",
            "G_Mode");
        row(
            "CPU boost",
            [](WindowTestAccess& a) {
                a.cpu()->setSpeedSlider(35);
                a.settleSliders(); // the boost is the policy's once the slider settles
            },
            "app/fan/cpu/speed", "35");
        row(
            "GPU boost",
            [](WindowTestAccess& a) {
                a.gpu()->setSpeedSlider(110);
                a.settleSliders();
            },
            "app/fan/gpu/speed", "110");
        row(
            "CPU threshold", [](WindowTestAccess& a) { a.limitCPU()->setCurrentText("70"); },
            "app/fan/cpu/threshold_temp", "70");
        row(
            "GPU threshold", [](WindowTestAccess& a) { a.limitGPU()->setCurrentText("60"); },
            "app/fan/gpu/threshold_temp", "60");
        row(
            "fail-safe off", [](WindowTestAccess& a) { a.failsafeCB()->setChecked(false); },
            "app/failsafe_is_on_flag", "false");
    }
    void savesEachValueChangedAlone() {
        QFETCH(std::function<void(WindowTestAccess&)>, change);
        QFETCH(QString, key);
        QFETCH(QString, saved);
        WindowFixture f;
        f.build();
        auto a = f.access();
        QCOMPARE(onDisk(), DEFAULTS);
        change(a);
        a.tick();
        auto expected = DEFAULTS;
        expected[key] = saved;
        QCOMPARE(onDisk(), expected);
    }

    void loadFallsBack_data() {
        QTest::addColumn<Stored>("stored");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("cpuSpeed");
        QTest::addColumn<int>("gpuSpeed");
        QTest::addColumn<int>("cpuThreshold");
        QTest::addColumn<int>("gpuThreshold");
        QTest::addColumn<bool>("failsafe");
        QTest::newRow("stored values") << Stored{{"app/mode", "G_Mode"},
                                                 {"app/fan/cpu/speed", "0"},
                                                 {"app/fan/gpu/speed", "150"},
                                                 {"app/fan/cpu/threshold_temp", "50"},
                                                 {"app/fan/gpu/threshold_temp", "90"},
                                                 {"app/failsafe_is_on_flag", "TrUe"}}
                                       << "G_Mode" << 0 << 120 << 50 << 90 << true;
        QTest::newRow("names and numbers that cannot be used")
            << Stored{{"app/mode", "g_mode"},
                      {"app/fan/cpu/speed", "12.5"},
                      {"app/fan/gpu/speed", "fast"},
                      {"app/fan/cpu/threshold_temp", "101"},
                      {"app/fan/gpu/threshold_temp", "91"},
                      {"app/failsafe_is_on_flag", "off"}}
            << "Balanced" << 60 << 60 << 95 << 85 << false;
        QTest::newRow("below the items, negative and huge boosts")
            << Stored{{"app/mode", "Turbo"},
                      {"app/fan/cpu/speed", "-5"},
                      {"app/fan/gpu/speed", "99999999999999999999"},
                      {"app/fan/cpu/threshold_temp", "49"},
                      {"app/fan/gpu/threshold_temp", "050"},
                      {"app/failsafe_is_on_flag", "false"}}
            << "Balanced" << 0 << 120 << 95 << 85 << false;
        QTest::newRow("negative boosts past any integer")
            << Stored{{"app/fan/cpu/speed", "-99999999999999999999"},
                      {"app/fan/gpu/speed", "-3000000000"}}
            << "Balanced" << 0 << 0 << 95 << 85 << true;
        QTest::newRow("a signed boost with spaces, and digits of another script")
            << Stored{{"app/fan/cpu/speed", " +30 "}, {"app/fan/gpu/speed", "\u0663\u0660"}}
            << "Balanced" << 30 << 60 << 95 << 85 << true;
        QTest::newRow("empty texts") << Stored{{"app/mode", ""},
                                               {"app/fan/cpu/speed", ""},
                                               {"app/fan/gpu/speed", ""},
                                               {"app/fan/cpu/threshold_temp", ""},
                                               {"app/fan/gpu/threshold_temp", ""},
                                               {"app/failsafe_is_on_flag", ""}}
                                     << "Balanced" << 60 << 60 << 95 << 85 << true;
    }
    void loadFallsBack() {
        QFETCH(Stored, stored);
        QFETCH(QString, mode);
        QFETCH(int, cpuSpeed);
        QFETCH(int, gpuSpeed);
        QFETCH(int, cpuThreshold);
        QFETCH(int, gpuThreshold);
        QFETCH(bool, failsafe);
        store(stored);
        WindowFixture f;
        f.build();
        auto a = f.access();
        QCOMPARE(a.mode(), mode);
        QCOMPARE(a.cpu()->getSpeedSlider(), cpuSpeed);
        QCOMPARE(a.gpu()->getSpeedSlider(), gpuSpeed);
        QCOMPARE(a.cpuThreshold(), cpuThreshold);
        QCOMPARE(a.limitCPU()->currentText(), QString::number(cpuThreshold));
        QCOMPARE(a.gpuThreshold(), gpuThreshold);
        QCOMPARE(a.limitGPU()->currentText(), QString::number(gpuThreshold));
        QCOMPARE(a.failsafeCB()->isChecked(), failsafe);
    }

    // Only a value that clearly says off turns the fail-safe off; one that says neither keeps
    // it on and is told, as is one that is not plain text (never decoded).
    void storedFailsafeFlag_data() {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("on");
        QTest::addColumn<QString>("told"); // what the line says of the value; empty: no line
        const QString neither = QStringLiteral(" is neither on nor off");
        QTest::newRow("TrUe") << QVariant("TrUe") << true << "";
        QTest::newRow("1") << QVariant("1") << true << "";
        QTest::newRow("yes") << QVariant("yes") << true << "";
        QTest::newRow("ON") << QVariant(" ON ") << true << "";
        QTest::newRow("whole number 1") << QVariant(1) << true << "";
        QTest::newRow("FALSE") << QVariant("FALSE") << false << "";
        QTest::newRow("0") << QVariant("0") << false << "";
        QTest::newRow("No") << QVariant("No") << false << "";
        QTest::newRow("off") << QVariant("off") << false << "";
        QTest::newRow("whole number 0") << QVariant(0) << false << "";
        // Words compare in ASCII only: Unicode case folding makes U+017F LATIN SMALL LETTER
        // LONG S an "s".
        QTest::newRow("falſe") << QVariant(QStringLiteral("fal\u017Fe")) << true
                               << "\"fal\u017Fe\"" + neither;
        QTest::newRow("yeſ") << QVariant(QStringLiteral("ye\u017F")) << true
                             << "\"ye\u017F\"" + neither;
        QTest::newRow("whole number 2") << QVariant(2) << true << "\"2\"" + neither;
        QTest::newRow("maybe") << QVariant("maybe") << true << "\"maybe\"" + neither;
        QTest::newRow("a long text")
            << QVariant(QString(100000, u'n')) << true
            << "\"" + QString(80, u'n') + "...\" (100000 characters)" + neither;
        QTest::newRow("a text starting with @") << QVariant("@off") << true << "\"@off\"" + neither;
        // A list is text with commas in an INI file, a list of texts (REG_MULTI_SZ) in the
        // registry, which holds nothing else as plain.
#ifdef Q_OS_WIN
        QTest::newRow("a list")
            << QVariant(QStringList{"no", "thanks"}) << true
            << "\"no\\u0000thanks\\u0000\\u0000\" is not plain text or a number";
#else
        QTest::newRow("a list") << QVariant(QStringList{"no", "thanks"}) << true
                                << "\"no, thanks\"" + neither;
#endif
        // Qt stores bytes as a serialized type: binary data where the store is the registry.
        QTest::newRow("bytes") << QVariant(QByteArray("\x01\x00", 2)) << true
                               << "\"@ByteArray(\\u0001\\u0000)\" is not plain text or a number";
        QTest::newRow("a point") << QVariant(QPoint(1, 0)) << true
                                 << "\"@Point(1 0)\" is not plain text or a number";
    }
    void storedFailsafeFlag() {
        QFETCH(QVariant, stored);
        QFETCH(bool, on);
        QFETCH(QString, told);
        store({{"app/failsafe_is_on_flag", stored}});
        WindowFixture f;
        f.build();
        auto a = f.access();
        QCOMPARE(a.failsafeCB()->isChecked(), on);
        const QStringList expected{"Stored app/failsafe_is_on_flag " + told +
                                   ": the fail-safe stays on"};
        QCOMPARE(f.printedMatching("Stored "), told.isEmpty() ? QStringList{} : expected);
        // The first tick writes what is in force, as the program writes a flag.
        QCOMPARE(onDisk().value("app/failsafe_is_on_flag"), on ? "true" : "false");
    }

#ifdef Q_OS_WIN
    // The same rule for values as reg.exe or another program writes them, in the types of the
    // registry's documentation: little-endian DWORDs, and binary data.
    void storedRegistryFlag_data() {
        QTest::addColumn<unsigned long>("type");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("on");
        QTest::addColumn<QString>("told");
        QTest::newRow("REG_DWORD 1") << REG_DWORD_TYPE << QByteArray("\x01\0\0\0", 4) << true << "";
        QTest::newRow("REG_DWORD 0") << REG_DWORD_TYPE << QByteArray(4, '\0') << false << "";
        QTest::newRow("REG_BINARY 01 00 00 00")
            << REG_BINARY_TYPE << QByteArray("\x01\0\0\0", 4) << true
            << "\"\\u0001\\u0000\" is not plain text or a number";
    }
    void storedRegistryFlag() {
        QFETCH(unsigned long, type);
        QFETCH(QByteArray, data);
        QFETCH(bool, on);
        QFETCH(QString, told);
        store({});
        storeRegistryValue(ORVANE_GUI::APP_URL, QStringLiteral("DOVO"),
                           QStringLiteral("app/failsafe_is_on_flag"), type, data);
        WindowFixture f;
        f.build();
        QCOMPARE(f.access().failsafeCB()->isChecked(), on);
        const QStringList expected{"Stored app/failsafe_is_on_flag " + told +
                                   ": the fail-safe stays on"};
        QCOMPARE(f.printedMatching("Stored "), told.isEmpty() ? QStringList{} : expected);
    }
#endif

    // A serialized value is never decoded, whatever its key: one the window uses takes its
    // default and is told, one it does not know stays in the store as it was, and every other
    // value loads.
    void aSerializedValueIsNeverDecoded() {
        const QString nested = nestedList(NESTED_DEPTH);
#ifdef Q_OS_WIN
        // As another program writes it: the text's UTF-16 code units as binary data, which Qt's
        // registry reader takes as text.
        store({{"app/mode", "G_Mode"}, { "app/fan/gpu/speed", 30 }});
        const QByteArray binary(reinterpret_cast<const char*>(nested.utf16()), nested.size() * 2);
        for (const QString key : {"app/fan/cpu/speed", "app/nested"})
            storeRegistryValue(ORVANE_GUI::APP_URL, QStringLiteral("DOVO"), key, REG_BINARY_TYPE,
                               binary);
#else
        // In the INI file's form: C escapes for the bytes.
        QByteArray escaped = "@Variant(";
        for (const char byte : nested.mid(9).toLatin1())
            escaped += byte == '\0'   ? QByteArray("\\0")
                       : byte == '\t' ? QByteArray("\\t")
                                      : "\\x" + QByteArray::number(uchar(byte), 16);
        const QByteArray nestedLine = "nested=" + escaped + '\n';
        const QString path =
            QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
            QStringLiteral("/orvane.app/DOVO.conf");
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[app]\nfan\\cpu\\speed=" + escaped + "\nfan\\gpu\\speed=30\nmode=G_Mode\n" +
                   nestedLine);
        file.close();
#endif
        WindowFixture f;
        f.build();
        auto a = f.access();
        QCOMPARE(a.mode(), ModeName::G_Mode);
        QCOMPARE(a.gpu()->getSpeedSlider(), 30);
        QCOMPARE(a.cpu()->getSpeedSlider(), 60);
        const QStringList told = f.printedMatching("Stored ");
        QCOMPARE(told.size(), 1);
        QVERIFY2(
            told[0].startsWith("Stored app/fan/cpu/speed \"@Variant(\\u0000\\u0000\\u0000\\u0009"),
            qPrintable(told[0]));
        QVERIFY2(told[0].endsWith(QStringLiteral("...\" (%1 characters) is not plain text or a "
                                                 "number: the default is used")
                                      .arg(nested.size())),
                 qPrintable(told[0]));
#ifndef Q_OS_WIN
        // The first tick wrote the window's values; the unknown value is kept as it was.
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray written = file.readAll();
        QVERIFY(written.contains("fan\\cpu\\speed=60\n"));
        QVERIFY(written.contains("mode=G_Mode\n"));
        QVERIFY(written.contains(nestedLine));
#endif
    }

#ifndef Q_OS_WIN
    // A value that the end of the file leaves inside quotes is kept, closed: written back as it
    // was, it would take in every line written after it.
    void aValueLeftOpenByTheEndOfTheFileTakesNothingIn() {
        const QString path =
            QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
            QStringLiteral("/orvane.app/DOVO.conf");
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[app]\nmode=G_Mode\naa=\"open");
        file.close();
        WindowFixture f;
        f.build();
        QCOMPARE(f.access().mode(), ModeName::G_Mode);
        auto expected = DEFAULTS;
        expected["app/mode"] = "G_Mode";
        expected["app/aa"] = "open";
        QCOMPARE(onDisk(), expected);
    }
#endif

    void storedGModeGivesTwoModeLines() {
        store({{"app/mode", "G_Mode"}});
        WindowFixture f;
        f.build();
        QCOMPARE(f.printedMatching("Set mode"),
                 (QStringList{"Set mode Balanced: ok", "Set mode G_Mode: ok"}));
        // Two mode lines, but three words: 0x0000A001, the one word restoreDefault() sees for the
        // switch back to Balanced, comes twice before 0x0000AB01.
        QCOMPARE(f.controlWords(1),
                 (std::vector<std::uint32_t>{0x0000A001, 0x0000A001, 0x0000AB01}));
    }

    // The stored boosts go with the stored Custom, and the sliders only show them: no boost of
    // 0 first, and nothing written again once they settle.
    void storedCustomWritesTheStoredBoostsWithTheMode() {
        store({{"app/mode", "Custom"}, {"app/fan/cpu/speed", "30"}, {"app/fan/gpu/speed", "90"}});
        WindowFixture f;
        f.build();
        auto a = f.access();
        const QStringList atStart{"Set mode Balanced: ok", "Set mode Custom: ok",
                                  "Set GPU fan speed to 90: ok", "Set CPU fan speed to 30: ok"};
        QCOMPARE(f.printedMatching("Set "), atStart);
        QCOMPARE(a.gpu()->getSpeedSlider(), 90);
        QCOMPARE(a.cpu()->getSpeedSlider(), 30);
        a.settleSliders();
        QCOMPARE(f.printedMatching("Set "), atStart);
    }

    void restoreDefault() {
        store({{"app/mode", "G_Mode"},
               {"app/fan/gpu/speed", "10"},
               {"app/fan/cpu/threshold_temp", "60"},
               {"app/failsafe_is_on_flag", "false"},
               {"app/minimize_on_close_flag", "true"}});
        WindowFixture f;
        f.build();
        auto a = f.access();
        BoxAnswerer boxes;

        boxes.answer(QStringLiteral("Cancel"));
        a.clearAppSettings();
        QVERIFY(boxes.seen());
        QCOMPARE(boxes.seen()->title, QStringLiteral("Reset to Default"));
        QCOMPARE(boxes.seen()->text,
                 QStringLiteral("Do you want to reset all settings to default?"));
        QCOMPARE(boxes.seen()->buttons.size(), 2);
        QVERIFY(boxes.seen()->buttons.contains("Reset"));
        QVERIFY(boxes.seen()->buttons.contains("Cancel"));
        QVERIFY(!boxes.seen()->hasCheckBox);
        QCOMPARE(a.mode(), ModeName::G_Mode);
        QVERIFY(onDisk().contains("app/minimize_on_close_flag"));

        f.sim->clearCalls();
        boxes.answer(QStringLiteral("Reset"));
        a.clearAppSettings();
        QVERIFY(onDisk().isEmpty());
        QCOMPARE(a.mode(), ModeName::Balanced);
        QCOMPARE(f.controlWords(1), (std::vector<std::uint32_t>{0x0000A001}));
        QCOMPARE(a.gpu()->getSpeedSlider(), 60);
        QCOMPARE(a.cpuThreshold(), 95);
        QVERIFY(a.failsafeCB()->isChecked());
        // The snapshot of the last write survives: the next tick writes the changed defaults.
        a.tick();
        QCOMPARE(onDisk(), DEFAULTS);
        // And with everything already at the defaults, a reset leaves the store empty.
        boxes.answer(QStringLiteral("Reset"));
        a.clearAppSettings();
        a.tick();
        QVERIFY(onDisk().isEmpty());
        // A choice made after a reset is kept as any other: through the next save, on disk, and
        // for the next close, which reads it back.
        boxes.answer(QStringLiteral("Minimize"), true);
        QCloseEvent close;
        a.closeEvent(&close);
        QVERIFY(boxes.seen());
        a.limitGPU()->setCurrentText("60");
        a.tick();
        QCOMPARE(onDisk().value("app/minimize_on_close_flag"), QStringLiteral("true"));
        QCOMPARE(onDisk().value("app/fan/gpu/threshold_temp"), QStringLiteral("60"));
        QCOMPARE(settingsFlag(SettingsKey::MinimizeOnCloseFlag.get(a.settings()).plainText()),
                 StoredFlag::On);
    }

    // Escape counts as minimize, and the check box holds for it too: ticked, it stores "true". A
    // remembered exit stores "false". A choice that was already stored is not rewritten, so
    // "TRUE", "1" and "OFF" stay as they were spelled.
    void closeWithTheStoredChoiceOrTheQuestion_data() {
        QTest::addColumn<QString>("stored"); // empty: no stored choice
        QTest::addColumn<QString>("answer"); // "" : no question expected; "Escape"
        QTest::addColumn<bool>("tick");
        QTest::addColumn<bool>("exits");
        QTest::addColumn<QString>("storedAfter");
        QTest::newRow("ask, exit") << ""
                                   << "Exit" << false << true << "";
        QTest::newRow("ask, minimize and remember") << ""
                                                    << "Minimize" << true << false << "true";
        QTest::newRow("ask, minimize once") << ""
                                            << "Minimize" << false << false << "";
        QTest::newRow("ask, Escape") << ""
                                     << "Escape" << false << false << "";
        QTest::newRow("ask, Escape and remember") << ""
                                                  << "Escape" << true << false << "true";
        QTest::newRow("ask, exit and remember") << ""
                                                << "Exit" << true << true << "false";
        QTest::newRow("stored TRUE") << "TRUE"
                                     << "" << false << false << "TRUE";
        QTest::newRow("stored false") << "false"
                                      << "" << false << true << "false";
        QTest::newRow("stored 1") << "1"
                                  << "" << false << false << "1";
        QTest::newRow("stored OFF") << "OFF"
                                    << "" << false << true << "OFF";
        // Neither on nor off: the question, as without a choice.
        QTest::newRow("stored other text") << "maybe"
                                           << "Exit" << false << true << "maybe";
    }
    void closeWithTheStoredChoiceOrTheQuestion() {
        QFETCH(QString, stored);
        QFETCH(QString, answer);
        QFETCH(bool, tick);
        QFETCH(bool, exits);
        QFETCH(QString, storedAfter);
        // An empty column leaves the key absent, as init() left it, instead of storing an empty
        // text.
        if (!stored.isEmpty())
            store({{"app/minimize_on_close_flag", stored}});
        WindowFixture f;
        auto& w = f.build();
        auto a = f.access();
        // A window never shown is hidden already, and the visibility check below could not tell
        // minimize from exit.
        w.show();
        BoxAnswerer boxes;
        // The null text stands for Escape, which is no button's label.
        if (!answer.isEmpty())
            boxes.answer(answer == QLatin1String("Escape") ? QString() : answer, tick);
        QCloseEvent event;
        // The handler is called directly, so that ProcessEnded reaches endedWith() without
        // crossing Qt's event delivery, which does not support exceptions.
        const int status = endedWith([&] { a.closeEvent(&event); });
        // A close event starts out accepted, so the handler must have ignored it, and on the exit
        // path it did so before the process ended.
        QVERIFY(!event.isAccepted());
        QCOMPARE(status, exits ? 0 : -1);
        QCOMPARE(w.isVisible(), exits); // exit leaves the window as it was; minimize hides it
        if (answer.isEmpty()) {
            QVERIFY(!boxes.seen());
        } else {
            QVERIFY(boxes.seen());
            QCOMPARE(boxes.seen()->title, QStringLiteral("Exit"));
            QCOMPARE(boxes.seen()->text,
                     QStringLiteral("Do you want to exit or minimize to tray?"));
            QVERIFY(boxes.seen()->buttons.contains("Exit"));
            QVERIFY(boxes.seen()->buttons.contains("Minimize"));
            QVERIFY(boxes.seen()->hasCheckBox);
        }
        // On disk at once, also when the window only hides.
        QCOMPARE(onDisk().value("app/minimize_on_close_flag"), storedAfter);
    }

    void closeButtonMinimizesThroughTheToolkit() {
        store({{"app/minimize_on_close_flag", "true"}});
        WindowFixture f;
        auto& w = f.build();
        w.show();
        // close() returns false when the event was ignored, and the toolkit then leaves the window
        // alone, so the hiding checked next is the handler's own. Only the minimize path is tried
        // this way, since exit would throw through Qt.
        QVERIFY(!w.close());
        QVERIFY(!w.isVisible());
    }

    void exitLeavesBalancedAndKeepsTheSavedMode_data() {
        QTest::addColumn<QString>("mode");
        QTest::newRow("from G mode") << "G_Mode";
        QTest::newRow("from Balanced") << "Balanced";
    }
    void exitLeavesBalancedAndKeepsTheSavedMode() {
        QFETCH(QString, mode);
        {
            WindowFixture f;
            f.build();
            auto a = f.access();
            a.modeSwitch()->setChecked(mode);
            a.tick(); // the last save before the exit
            f.sim->clearCalls();
            f.lines->clear();
            f.notices->clear();
            QCOMPARE(endedWith([&] { a.onExit(); }), 0);
            // Balanced is written whatever the window believes: another program may have changed
            // the firmware's mode. Only a change of the window's mode is announced.
            QCOMPARE(f.controlWords(1), (std::vector<std::uint32_t>{0x0000A001}));
            QCOMPARE(f.printed(), (QStringList{"exit", "Set mode Balanced: ok", "Cleanup: done"}));
            if (mode == ModeName::Balanced) {
                QVERIFY(f.notices->empty());
            } else {
                QCOMPARE(f.notices->size(), std::size_t(1));
                QCOMPARE(f.notices->front().lines.value(0), QStringLiteral("Balanced"));
            }
            // Not written on this path, but what the last tick wrote is on disk.
            QCOMPARE(onDisk().value("app/mode"), mode);
        }
        WindowFixture next;
        next.build();
        QCOMPARE(next.access().mode(), mode);
    }
};

QTEST_MAIN(TestWindowSettings)
#include "tst_window_settings.moc"
