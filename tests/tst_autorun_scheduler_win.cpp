// SPDX-License-Identifier: GPL-3.0-or-later
// The Windows registration for real: the Task Scheduler registers and removes the task "ORVANE"
// of this user, also while another program of the user's swaps every task definition file it
// sees. It changes the user's scheduled tasks, so it runs only in a test profile.
#include "AutorunExecutableAcl_win.h"
#include "AutorunHeal.h"
#include "Autorun_win.h"
#include "Resources.h"
#include "autorun_stored_win.h"
#include "diagnostic_capture.h"
#include "tst_autorun_swapper_win.h"
#include "xml_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

namespace {

const QString TEMPLATE = QStringLiteral("orvane_task.xml");

QString shippedTemplate() {
    QFile file(resourcePath(TEMPLATE));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QString exePath() {
    return QDir::toNativeSeparators(executableFilePath());
}

// The system's scheduler for an executable taken as protected: Wine lets the user change every
// file, so the real check would refuse them all (tst_autorun_acl and refusesReplaceable below).
const LogonTaskHost PROTECTED_EXE{[](const QString&) { return QString(); }, registerLogonTask};

int add() {
    return addLogonTask(exePath(), currentAccount(), resourcePath(TEMPLATE), PROTECTED_EXE);
}

// What the scheduler keeps of a definition: Wine keeps the description and the settings but
// drops the triggers, the principal and the command, which Windows keeps.
const char* const KEPT_PATHS[] = {"Task/RegistrationInfo/Description",
                                  "Task/Settings/MultipleInstancesPolicy",
                                  "Task/Settings/DisallowStartIfOnBatteries",
                                  "Task/Settings/StopIfGoingOnBatteries",
                                  "Task/Settings/ExecutionTimeLimit",
                                  "Task/Settings/Priority",
                                  "Task/Settings/RestartOnFailure/Interval",
                                  "Task/Settings/RestartOnFailure/Count",
                                  "Task/Actions/Exec/Command",
                                  "Task/Actions/Exec/Arguments",
                                  "Task/Triggers/LogonTrigger/UserId"};

} // namespace

class tst_AutorunScheduler : public QObject {
    Q_OBJECT

    void removeTask() {
        deleteLogonTask();
        QVERIFY2(!storedTaskXml(), "a task ORVANE is left after deleting it");
    }

    // The stored task is the one filled from our template for our executable and account.
    void verifyStoredTask() {
        const std::optional<QString> xml = storedTaskXml();
        QVERIFY2(xml, "no task ORVANE registered");
        QString error;
        const auto stored = readXml(*xml, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        const auto ours =
            readXml(fillTaskTemplate(shippedTemplate(), exePath(), currentAccount()), &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY(stored.count("Task/RegistrationInfo/Description") == 1);
        for (const char* path : KEPT_PATHS) {
            QVERIFY2(ours.count(path) == 1, path);
            if (stored.count(path) != 0)
                QCOMPARE(textAt(stored, path), textAt(ours, path));
        }
    }

private slots:
    void initTestCase() {
        if (qEnvironmentVariableIsEmpty("ORVANE_TEST_ROOT"))
            QSKIP("registers a real scheduled task; runs only in a test profile "
                  "(ORVANE_TEST_ROOT)");
        QVERIFY2(!shippedTemplate().isEmpty(), qPrintable(resourcePath(TEMPLATE)));
        QVERIFY2(hasExeSuffix(exePath()), qPrintable(exePath()));
        QVERIFY2(!currentAccount().isEmpty(), "the system names no account");
    }
    void init() { removeTask(); }
    void cleanupTestCase() {
        if (!qEnvironmentVariableIsEmpty("ORVANE_TEST_ROOT"))
            removeTask();
    }

    void addRegistersTask() {
        LineCapture capture;
        QCOMPARE(add(), 0);
        verifyStoredTask();
        QCOMPARE(capture.lines(), QStringList());
    }

    // After a crash the scheduler starts the program again, a minute apart, three times at most.
    // Wine's scheduler takes the setting but keeps none of it (neither in the definition it gives
    // back nor in its settings object), so the definition is read as the scheduler is handed it.
    void addAsksForRestartOnFailure() {
        QString handed;
        const LogonTaskHost recording{PROTECTED_EXE.replaceableBecause,
                                      [&handed](const QString& definition) {
                                          handed = definition;
                                          return registerLogonTask(definition);
                                      }};
        QCOMPARE(addLogonTask(exePath(), currentAccount(), resourcePath(TEMPLATE), recording), 0);
        QVERIFY(storedTaskXml());
        QString error;
        const auto definition = readXml(handed, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(textAt(definition, "Task/Settings/RestartOnFailure/Interval"), "PT1M");
        QCOMPARE(textAt(definition, "Task/Settings/RestartOnFailure/Count"), "3");
    }

    // The second "add" replaces the first one's task.
    void addTwiceUpdatesTask() {
        QCOMPARE(add(), 0);
        LineCapture capture;
        QCOMPARE(add(), 0);
        verifyStoredTask();
        QCOMPARE(capture.lines(), QStringList());
    }

    // Removing what is not there fails, in the scheduler's words; any action but "add" removes.
    void removeDeletesTask_data() {
        QTest::addColumn<QString>("action");
        QTest::newRow("remove") << "remove";
        QTest::newRow("other action") << "anything";
    }
    void removeDeletesTask() {
        QFETCH(QString, action);
        QCOMPARE(add(), 0);
        LineCapture capture;
        QCOMPARE(autorunTask(action), 0);
        QVERIFY(!storedTaskXml());
        QCOMPARE(capture.lines(), QStringList());

        QVERIFY(autorunTask(action) != 0);
        QCOMPARE(capture.lines().size(), 1);
        QVERIFY2(capture.lines()[0].startsWith("Could not delete the log-on task ORVANE: ") &&
                     capture.lines()[0].contains(QRegularExpression("\\(0x[0-9A-F]{8}\\)")),
                 qPrintable(capture.lines()[0]));
    }

    void definitionRefused() {
        LineCapture capture;
        const int status = registerLogonTask(QStringLiteral("<Task><unclosed"));
        QVERIFY(status != 0);
        QVERIFY(!storedTaskXml());
        QCOMPARE(capture.lines().size(), 1);
        QVERIFY2(capture.lines()[0].startsWith("Could not register the log-on task ORVANE: ") &&
                     capture.lines()[0].contains(
                         QStringLiteral("(0x%1)").arg(static_cast<unsigned>(status), 8, 16,
                                                      QLatin1Char('0')),
                         Qt::CaseInsensitive),
                 qPrintable(capture.lines()[0]));
    }

    // Another program of the user's replaces every orvane_task.xml that appears in the user's
    // local application data, where a definition file would be written, as soon as it appears.
    // Its definition starts its own program and says so in the description.
    void swappedDefinitionIsNotRegistered() {
        QString theirs =
            fillTaskTemplate(shippedTemplate(), "C:\\attacker\\evil.exe", currentAccount());
        theirs.replace(QRegularExpression("<Description>.*</Description>"),
                       "<Description>Registered by another program</Description>");
        QByteArray file("\xFF\xFE", 2);
        const QString text = taskDefinitionXml(theirs);
        file.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);

        const QString localData = QDir::toNativeSeparators(
            QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
        // Wine reports no changes below subfolders, so the program's own folder is watched too.
        const QString appData = QDir::toNativeSeparators(
            QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation));
        QVERIFY(QDir().mkpath(appData));
        DefinitionSwapper allOfIt(localData, file);
        DefinitionSwapper programs(appData, file);
        QVERIFY(allOfIt.watching());
        QVERIFY(programs.watching());

        QCOMPARE(add(), 0);
        verifyStoredTask();
        QCOMPARE(allOfIt.swaps() + programs.swaps(), 0);
    }

    // At start without a task: nothing is read as a failure and nothing is registered.
    void healWithoutTask() {
        LineCapture capture;
        healAutorun();
        QVERIFY(!storedTaskXml());
        QCOMPARE(capture.lines(), QStringList());
    }

    // A task of this copy is left alone. Wine keeps no command of a task (its definition comes
    // back with an empty Exec, and its actions cannot be counted), so there the task read back
    // names no executable, which is left alone as well.
    void healLeavesTaskThatNamesNone() {
        QCOMPARE(add(), 0);
        const std::optional<QString> before = registeredTaskXml();
        QVERIFY(before);
        LineCapture capture;
        healAutorun();
        QCOMPARE(storedTaskXml(), before);
        QCOMPARE(capture.lines(), QStringList());
    }

    // A task of another copy that the user disabled, its definition given as Windows would read
    // it back (Wine drops the command): while that copy's executable exists it stays as it is;
    // once it is gone the task is pointed at this one and stays disabled, or, for an executable
    // that users can replace (this one, under Wine), it is left as it is.
    void healTaskOfAnotherCopy_data() {
        QTest::addColumn<QString>("old");
        QTest::addColumn<bool>("protectedExe");
        QTest::addColumn<bool>("repointed");
        const QString present =
            QDir::toNativeSeparators(QCoreApplication::applicationDirPath() + "/orvane.exe");
        QTest::newRow("gone, protected") << "C:\\Old\\orvane.exe" << true << true;
        QTest::newRow("gone, replaceable") << "C:\\Old\\orvane.exe" << false << false;
        QTest::newRow("present") << present << true << false;
        // As a user may write it in the scheduler; the scheduler expands it when it starts.
        qputenv("ORVANE_TEST_PROGRAMS",
                QDir::toNativeSeparators(QCoreApplication::applicationDirPath()).toLocal8Bit());
        QTest::newRow("present, through a variable")
            << "%ORVANE_TEST_PROGRAMS%\\orvane.exe" << true << false;
    }
    void healTaskOfAnotherCopy() {
        QFETCH(QString, old);
        QFETCH(bool, protectedExe);
        QFETCH(bool, repointed);
        QString theirs = fillTaskTemplate(shippedTemplate(), old, currentAccount());
        theirs.replace(QRegularExpression("<Description>.*</Description>"),
                       "<Description>Left by another copy</Description>");
        theirs.replace(QRegularExpression("<Enabled>true</Enabled>(\\s*<Hidden>)"),
                       "<Enabled>false</Enabled>\\1");
        QCOMPARE(registerLogonTask(taskDefinitionXml(theirs)), 0);
        const std::optional<QString> before = storedTaskXml();
        QVERIFY(before);
        QString error;
        QCOMPARE(textAt(readXml(*before, &error), "Task/Settings/Enabled"), "false");

        LogonEntryHost host = logonEntryHost();
        host.registeredExecutable = [&]() -> std::optional<QString> {
            return storedTaskXml() ? std::optional(old) : std::nullopt;
        };
        if (protectedExe)
            host.replaceableBecause = PROTECTED_EXE.replaceableBecause;
        host.repoint = [&](const QString& exe) {
            return repointLogonTask(exe, theirs, registerLogonTask);
        };
        LineCapture capture;
        healLogonEntry(exePath(), host);
        const std::optional<QString> after = storedTaskXml();
        QVERIFY(after);
        const XmlPaths stored = readXml(*after, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(textAt(stored, "Task/RegistrationInfo/Description"), "Left by another copy");
        QCOMPARE(textAt(stored, "Task/Settings/Enabled"), "false");
        if (repointed) {
            if (stored.count("Task/Actions/Exec/Command") != 0)
                QCOMPARE(textAt(stored, "Task/Actions/Exec/Command"), exePath());
            QCOMPARE(capture.lines(), QStringList{"Autorun updated: " + old + " -> " + exePath()});
        } else if (protectedExe) {
            QCOMPARE(after, before);
            QCOMPARE(capture.lines(), QStringList());
        } else {
            QCOMPARE(after, before);
            QCOMPARE(capture.lines().size(), 1);
            QVERIFY2(capture.lines()[0].startsWith("Autorun left as it is: it starts " + old +
                                                   ", and " + exePath() +
                                                   " is not registered in its place because ") &&
                         capture.lines()[0].contains(" may change "),
                     qPrintable(capture.lines()[0]));
        }
    }

    // This test's executable lies in the user's own build folder, which the user can change.
    void refusesReplaceableExecutable() {
        LineCapture capture;
        QCOMPARE(autorunTask("add"), AUTORUN_EXECUTABLE_REPLACEABLE);
        QVERIFY(!storedTaskXml());
        QCOMPARE(capture.lines().size(), 1);
        QVERIFY2(capture.lines()[0].startsWith("Refusing to register the log-on task for " +
                                               exePath() + ": ") &&
                     capture.lines()[0].contains(" may change "),
                 qPrintable(capture.lines()[0]));
    }
};

QTEST_GUILESS_MAIN(tst_AutorunScheduler)
#include "tst_autorun_scheduler_win.moc"
