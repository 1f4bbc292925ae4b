// SPDX-License-Identifier: GPL-3.0-or-later
// The real program's history on the simulated laptop: a run with a hot spell (the GPU at 91 °C
// from 4 to 7 s, fixtures/hot-spell.json) trips the fail-safe and resets it on a fast fail-safe
// clock, and `orvane --history --csv` gives back the profile's readings, the trip and the reset;
// a restart keeps the day's minutes and events from history.txt; with the history switched off
// nothing is written. The CSV's shape is the one orvane(1) documents.
#include "program_output.h"
#include "simulated_program.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

namespace {

struct Command {
    int status = -1;
    QByteArray out, err;
};

Command orvane(const QStringList& arguments) {
    QProcess process;
    process.start("timeout", QStringList{"15", qEnvironmentVariable("ORVANE_BINARY")} + arguments);
    process.waitForFinished(30000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput(), process.readAllStandardError()};
}

QString stateFolder() {
    const QString state = qEnvironmentVariable("XDG_STATE_HOME");
    return (state.startsWith('/') ? state : QDir::homePath() + "/.local/state") + "/orvane";
}
QString historyFile() {
    return stateFolder() + "/history.txt";
}
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The CSV's rows without its header, each as its fields.
QList<QList<QByteArray>> rowsOf(const QByteArray& csv) {
    QList<QList<QByteArray>> rows;
    for (const QByteArray& line : csv.split('\n').mid(1))
        if (!line.isEmpty())
            rows << line.split(',');
    return rows;
}

// The kept minutes' samples, added up, from the file's minute lines.
int samplesInFile() {
    int samples = 0;
    for (const QByteArray& line : readAll(historyFile()).split('\n'))
        if (line.startsWith("minute "))
            samples += line.split(' ').value(2).toInt();
    return samples;
}

} // namespace

class TestHistoryProgram : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QProcess program;
    ProgramOutput output{program};

    void start() {
        output.clear();
        startOnSimulatedFirmware(program, "sim:" ORVANE_TEST_FIXTURES "/hot-spell.json",
                                 dir.filePath("firmware.log"));
        QVERIFY(program.waitForStarted());
        QVERIFY(output.waitForLine("Set mode Balanced: ok"));
    }
    void end() {
        program.terminate();
        QVERIFY(program.waitForFinished(15000));
        QCOMPARE(program.exitCode(), 0);
    }
    // The running program's answer, once its control interface is up; empty until then.
    QByteArray history() {
        Command command;
        if (!QTest::qWaitFor(
                [&] {
                    command = orvane({"--history", "--csv"});
                    return command.status == 0;
                },
                15000))
            qWarning("no history: %s", command.err.constData());
        return command.out;
    }

private slots:
    void initTestCase() {
        QVERIFY2(QFile::exists(qEnvironmentVariable("ORVANE_BINARY")), "ORVANE_BINARY not built");
        QVERIFY(dir.isValid());
        // The trigger delay and the reset's minute in well under a second each, and the history
        // written every 3 s.
        qputenv("ORVANE_FAILSAFE_CLOCK_RATE", "20");
    }
    void init() {
        QSettings(QSettings::NativeFormat, QSettings::UserScope, "orvane.app", "DOVO").clear();
        QFile::remove(historyFile());
    }
    void cleanup() {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(15000);
        }
    }

    // The samples follow the profile (61 °C, 91 °C in the spell, 61 °C; the CPU at 55 °C), in
    // G mode from the trip to the reset; the events say what happened and when.
    void aHotSpellTripsAndResets() {
        start();
        QVERIFY(output.waitForLine("Fail-safe tripped at GPU=91 CPU=55", 20000));
        QVERIFY(output.waitForLine("Fail-safe reset", 20000));
        const QByteArray csv = history();
        QVERIFY(csv.startsWith("time,record,mode,origin,gpu_temperature,"));
        // Each run of equal rows once: the record, the mode, the origin and the temperatures.
        QStringList story;
        for (const QList<QByteArray>& row : rowsOf(csv)) {
            QCOMPARE(row.size(), 18);
            const QString told = row[1] == "sample"
                                     ? QString("sample %1 %2/%3").arg(row[2], row[4], row[10])
                                     : QString("%1 %2 %3").arg(row[1], row[2], row[3]).trimmed();
            if (story.isEmpty() || story.last() != told)
                story << told;
        }
        // The first sample and the start come within the same millisecond, in either order.
        if (story.value(1) == "mode balanced start")
            story.swapItemsAt(0, 1);
        QCOMPARE(story, (QStringList{
                            "mode balanced start",
                            "sample balanced 61/55",
                            "sample balanced 91/55",
                            "trip balanced",
                            "mode g-mode fail-safe",
                            "sample g-mode 91/55",
                            "sample g-mode 61/55",
                            "reset g-mode",
                            "mode balanced fail-safe",
                            "sample balanced 61/55",
                        }));
        end();
        // The exit path wrote the file, its Balanced last.
        QVERIFY(readAll(historyFile()).contains(" mode balanced exit\n"));
    }

    // The next start reads the file: the last run's events come back through the client, and the
    // minutes go on from their samples.
    void aRestartKeepsTheDay() {
        start();
        QVERIFY(output.waitForLine("Fail-safe tripped at GPU=91 CPU=55", 20000));
        end();
        const int before = samplesInFile();
        QVERIFY(before > 0);
        start();
        const QByteArray csv = history();
        int trips = 0;
        for (const QList<QByteArray>& row : rowsOf(csv))
            trips += row[1] == "trip";
        QCOMPARE(trips, 1);
        end();
        QVERIFY2(samplesInFile() > before, readAll(historyFile()).constData());
    }

    // Switched off in the stored settings: the history answers from memory, and nothing is
    // written in the state folder.
    void offWritesNothing() {
        QSettings(QSettings::NativeFormat, QSettings::UserScope, "orvane.app", "DOVO")
            .setValue("app/history/keep", "off");
        const QStringList before = QDir(stateFolder()).entryList(QDir::Files);
        start();
        QVERIFY(rowsOf(history()).size() >= 2);
        end();
        QCOMPARE(QDir(stateFolder()).entryList(QDir::Files).filter("history"), QStringList());
        QCOMPARE(QDir(stateFolder()).entryList(QDir::Files).filter("history"),
                 before.filter("history"));
    }
};

QTEST_GUILESS_MAIN(TestHistoryProgram)
#include "tst_history_program.moc"
