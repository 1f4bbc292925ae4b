// SPDX-License-Identifier: GPL-3.0-or-later
// The real program on the test desktop driven from outside: through its D-Bus service on the
// session bus and through a command line that asks the running program and never starts one:
// the program's own, or the client orvanectl beside it when ORVANE_CLIENT names it (the suite
// runs once for each, as both must answer alike). The signal and message shapes are the D-Bus
// standard interfaces' (org.freedesktop.DBus.Properties.PropertiesChanged, Introspect); the
// firmware's answers come from the simulated laptop's steady profile.
#include "another_user.h"
#include "notice_daemon.h"
#include "program_output.h"
#include "simulated_program.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>
#include <unistd.h>

namespace {

const QString SERVICE = QStringLiteral("app.orvane.Orvane");
const QString PATH = QStringLiteral("/app/orvane/Orvane");
const QString INTERFACE = QStringLiteral("app.orvane.Orvane1");

// The command line under test, and the name its messages begin with.
QString client() {
    return qEnvironmentVariable("ORVANE_CLIENT", qEnvironmentVariable("ORVANE_BINARY"));
}
QByteArray prefix() {
    return QFileInfo(client()).fileName().toUtf8() + ": ";
}

struct Command {
    int status = -1;
    QByteArray out, err;
};

// The binary as a user's script runs it; bounded, since a client that started the program
// instead would never end.
Command orvane(const QStringList& arguments, const QStringList& asUser = {},
               const QString& binary = client()) {
    QProcess process;
    QStringList command = asUser.isEmpty() ? QStringList{binary} : asUser + QStringList{binary};
    process.start("timeout", QStringList{"15"} + command + arguments);
    process.waitForFinished(30000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput(), process.readAllStandardError()};
}

// The members of an interface, one line each, from introspection data.
QStringList members(const QByteArray& xml, const QString& interfaceName) {
    QStringList found;
    QXmlStreamReader reader(xml);
    bool inside = false;
    QString method;
    while (!reader.atEnd()) {
        reader.readNext();
        const auto attribute = [&](const char* name) {
            return reader.attributes().value(QLatin1String(name)).toString();
        };
        if (reader.isStartElement() && reader.name() == u"interface")
            inside = attribute("name") == interfaceName;
        else if (!inside || !reader.isStartElement())
            continue;
        else if (reader.name() == u"property")
            found << "property " + attribute("name") + ' ' + attribute("type") + ' ' +
                         attribute("access");
        else if (reader.name() == u"method")
            found << "method " + (method = attribute("name"));
        else if (reader.name() == u"arg")
            found << "arg of " + method + ' ' + attribute("type") + ' ' + attribute("direction");
        else if (reader.name() == u"signal")
            found << "signal " + attribute("name");
    }
    found.sort();
    return found;
}

// Every PropertiesChanged the program sends, as "Name=value" lists.
class ChangeRecorder : public QObject {
    Q_OBJECT
public:
    QList<QStringList> changes;
public slots:
    void onPropertiesChanged(const QString& interface, const QVariantMap& changed,
                             const QStringList& invalidated) {
        QStringList change;
        for (auto it = changed.begin(); it != changed.end(); ++it)
            change << it.key() + '=' + it.value().toString();
        changes << change;
        QCOMPARE(interface, INTERFACE);
        QVERIFY(invalidated.isEmpty());
    }
};

// A program of the same user that took the service's name first, with a forged status on the
// interface's own path and names; it counts what it is asked.
class Squatter : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "app.orvane.Orvane1")
    Q_PROPERTY(QString Mode READ mode)
    Q_PROPERTY(bool FailsafeHoldsGMode READ failsafeHoldsGMode)
public:
    mutable int asked = 0;
    QString mode() const { return ++asked, QStringLiteral("balanced"); }
    bool failsafeHoldsGMode() const { return ++asked, false; }
public slots:
    void SetMode(const QString&) { ++asked; }
    void ToggleGMode() { ++asked; }
};

} // namespace

class TestControl : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QProcess program;
    ProgramOutput output{program};
    ChangeRecorder recorder;
    QString log;

    QStringList logLines() { return firmwareLogLines(log); }
    QStringList controlsAfter(qsizetype before) {
        return logLines().mid(before).filter(QRegularExpression("^Thermal_Control "));
    }
    // Until the program has read its four readings COUNT more times.
    bool waitForTicks(int count) {
        const qsizetype readings = logLines().filter("Thermal_Information").size();
        return QTest::qWaitFor(
            [&] { return logLines().filter("Thermal_Information").size() >= readings + 4 * count; },
            15000);
    }

private slots:
    void initTestCase() {
        QVERIFY2(QFile::exists(qEnvironmentVariable("ORVANE_BINARY")), "ORVANE_BINARY not built");
        QVERIFY(dir.isValid());
        QSettings(QSettings::NativeFormat, QSettings::UserScope, "orvane.app", "DOVO").clear();
        log = dir.filePath("firmware.log");
        startOnSimulatedFirmware(program, "sim:" ORVANE_TEST_FIXTURES "/steady-readings.json", log);
        QVERIFY(program.waitForStarted());
        QDBusConnection bus = QDBusConnection::sessionBus();
        QVERIFY(
            QTest::qWaitFor([&] { return bus.interface()->isServiceRegistered(SERVICE); }, 15000));
        QVERIFY(bus.connect(SERVICE, PATH, "org.freedesktop.DBus.Properties", "PropertiesChanged",
                            &recorder,
                            SLOT(onPropertiesChanged(QString, QVariantMap, QStringList))));
        QVERIFY(output.waitForLine("Set mode Balanced: ok"));
    }

    // The profile's readings: GPU (sensor 6) 61 °C at 2500 RPM, CPU (sensor 1) 55 °C at 2000.
    void status() {
        const Command json = orvane({"--status", "--json"});
        QCOMPARE(json.status, 0);
        QVERIFY(json.out.endsWith('\n') && json.out.count('\n') == 1);
        QCOMPARE(QJsonDocument::fromJson(json.out).object(),
                 (QJsonObject{{"mode", "balanced"},
                              {"gpu_temperature", 61},
                              {"gpu_fan_rpm", 2500},
                              {"cpu_temperature", 55},
                              {"cpu_fan_rpm", 2000},
                              {"failsafe_holds_g_mode", false},
                              {"gpu_fan_follows", "slider"},
                              {"gpu_fan_curve", "40:20,60:40,75:80,85:120"},
                              {"gpu_fan_boost", QJsonValue::Null},
                              {"cpu_fan_follows", "slider"},
                              {"cpu_fan_curve", "40:20,60:40,75:80,85:120"},
                              {"cpu_fan_boost", QJsonValue::Null}}));
        const Command line = orvane({"--status"});
        QCOMPARE(line.status, 0);
        QCOMPARE(QString::fromUtf8(line.out), "Balanced, GPU 61°C 2500 RPM, CPU 55°C 2000 RPM\n");
        QVERIFY(json.err.isEmpty() && line.err.isEmpty());
        // Asked, not started: the running program holds the lock, so a start would refuse.
        QCOMPARE(output.countStartingWith("Starting"), 1);
    }

    void steadyMachineSendsNothing() {
        recorder.changes.clear();
        QVERIFY(waitForTicks(3));
        QCOMPARE(recorder.changes, QList<QStringList>{});
    }

    // The history as CSV: the header, the start's event, then a sample per tick of the profile's
    // steady readings, each time in ISO 8601; --since and the bus method's time cut it.
    void history() {
        QVERIFY(waitForTicks(2));
        const Command all = orvane({"--history", "--csv"});
        QCOMPARE(all.status, 0);
        QVERIFY(all.err.isEmpty());
        const QList<QByteArray> rows = all.out.split('\n');
        QCOMPARE(rows.first(), "time,record,mode,origin,gpu_temperature,gpu_temperature_min,"
                               "gpu_temperature_max,gpu_fan_rpm,gpu_fan_rpm_min,gpu_fan_rpm_max,"
                               "cpu_temperature,cpu_temperature_min,cpu_temperature_max,"
                               "cpu_fan_rpm,cpu_fan_rpm_min,cpu_fan_rpm_max,gpu_fan_boost,"
                               "cpu_fan_boost");
        QCOMPARE(rows.last(), QByteArray()); // ends with its newline
        const QRegularExpression time("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$");
        int samples = 0;
        QList<QByteArray> events;
        for (const QByteArray& row : rows.mid(1, rows.size() - 2)) {
            const QList<QByteArray> fields = row.split(',');
            QCOMPARE(fields.size(), 18);
            QVERIFY2(time.match(QString::fromLatin1(fields[0])).hasMatch(), row.constData());
            if (fields[1] != "sample") {
                events << fields.mid(1, 3).join(' ');
                continue;
            }
            ++samples;
            QCOMPARE(fields.mid(2, 2), (QList<QByteArray>{"balanced", ""}));
            QCOMPARE((QList<QByteArray>{fields[4], fields[7], fields[10], fields[13]}),
                     (QList<QByteArray>{"61", "2500", "55", "2000"}));
        }
        QVERIFY(samples >= 2);
        QCOMPARE(events, QList<QByteArray>{"mode balanced start"});
        const Command recent = orvane({"--history", "--since", "1", "--csv"});
        QCOMPARE(recent.status, 0);
        QVERIFY(recent.out.startsWith(rows.first() + '\n'));
        // Nothing kept is later than now: the header alone.
        const QDBusMessage later = QDBusConnection::sessionBus().call(
            QDBusMessage::createMethodCall(SERVICE, PATH, INTERFACE, "History")
            << qlonglong(QDateTime::currentMSecsSinceEpoch() + 3'600'000));
        QCOMPARE(later.type(), QDBusMessage::ReplyMessage);
        QCOMPARE(later.arguments().value(0).toString().toUtf8(), rows.first() + '\n');
    }

    // Each command acts as the window's own controls: the firmware call, the printed line, and
    // one change of the Mode property; the mode in force is not applied again.
    void modeCommands_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("controls");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QList<QStringList>>("changes");
        QTest::newRow("--mode g-mode")
            << QStringList{"--mode", "g-mode"} << QStringList{"Thermal_Control 0x0000AB01 -> 0"}
            << "Set mode G_Mode: ok" << QList<QStringList>{{"Mode=g-mode"}};
        QTest::newRow("--mode g-mode again")
            << QStringList{"--mode", "g-mode"} << QStringList{} << "" << QList<QStringList>{};
        QTest::newRow("--toggle-g-mode back")
            << QStringList{"--toggle-g-mode"} << QStringList{"Thermal_Control 0x0000A001 -> 0"}
            << "Set mode Balanced: ok" << QList<QStringList>{{"Mode=balanced"}};
        QTest::newRow("--mode as the window names it")
            << QStringList{"--mode", "G mode"} << QStringList{"Thermal_Control 0x0000AB01 -> 0"}
            << "Set mode G_Mode: ok" << QList<QStringList>{{"Mode=g-mode"}};
        QTest::newRow("--mode in capitals")
            << QStringList{"--mode", "BALANCED"} << QStringList{"Thermal_Control 0x0000A001 -> 0"}
            << "Set mode Balanced: ok" << QList<QStringList>{{"Mode=balanced"}};
    }
    void modeCommands() {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, controls);
        QFETCH(QString, line);
        QFETCH(QList<QStringList>, changes);
        recorder.changes.clear();
        const int lines = line.isEmpty() ? 0 : output.countStartingWith(line);
        const qsizetype before = logLines().size();
        const Command command = orvane(arguments);
        QCOMPARE(command.status, 0);
        QVERIFY(command.out.isEmpty() && command.err.isEmpty());
        if (!line.isEmpty())
            QVERIFY(output.waitForLinesStartingWith(line, lines + 1));
        // A tick later every change has been sent.
        QVERIFY(waitForTicks(1));
        QCOMPARE(controlsAfter(before), controls);
        QCOMPARE(recorder.changes, changes);
    }

    // The notice a switch from outside shows, as the G key's does.
    void modeNotice() {
        closeAllAndReadHistory();
        QCOMPARE(orvane({"--mode", "custom"}).status, 0);
        QVERIFY(QTest::qWaitFor([] { return displayedNotices() >= 1; }, 15000));
        const QJsonArray history = closeAllAndReadHistory();
        QCOMPARE(noticeField(history.first(), "summary"), "Custom");
        QCOMPARE(noticeField(history.first(), "appname"), "Orvane");
        QCOMPARE(orvane({"--mode", "balanced"}).status, 0);
    }

    // A fan's curve from the command line: stored and told at once, and in Custom its boost for
    // the reading (61 °C: 63 % on 50:30,70:90) written once, the slider's fan as before; "off"
    // gives the slider's boost back. The service checks the fan and the curve itself.
    void fanCurveCommands() {
        QVERIFY(waitForTicks(1));
        recorder.changes.clear();
        qsizetype before = logLines().size();
        Command command = orvane({"--fan-curve", "gpu", "50:30,70:90"});
        QCOMPARE(command.status, 0);
        QVERIFY(command.out.isEmpty() && command.err.isEmpty());
        QVERIFY(waitForTicks(1));
        QCOMPARE(controlsAfter(before), QStringList{});
        QCOMPARE(recorder.changes,
                 (QList<QStringList>{{"GpuFanCurve=50:30,70:90", "GpuFanFollows=curve"}}));
        const QJsonObject status =
            QJsonDocument::fromJson(orvane({"--status", "--json"}).out).object();
        QCOMPARE(status.value("gpu_fan_follows"), "curve");
        QCOMPARE(status.value("gpu_fan_curve"), "50:30,70:90");
        QCOMPARE(status.value("gpu_fan_boost"), QJsonValue::Null);

        before = logLines().size();
        QCOMPARE(orvane({"--mode", "custom"}).status, 0);
        QVERIFY(output.waitForLine("Set GPU fan speed to 63: ok"));
        QVERIFY(waitForTicks(2));
        QCOMPARE(controlsAfter(before),
                 (QStringList{"Thermal_Control 0x00000001 -> 0", "Thermal_Control 0x003C3102 -> 0",
                              "Thermal_Control 0x003F3202 -> 0"}));
        QCOMPARE(QString::fromUtf8(orvane({"--status"}).out),
                 "Custom, GPU 61°C 2500 RPM, CPU 55°C 2000 RPM, GPU fan on its curve at 63%\n");

        before = logLines().size();
        command = orvane({"--fan-curve", "GPU", "off"});
        QCOMPARE(command.status, 0);
        QVERIFY(waitForTicks(1));
        QCOMPARE(controlsAfter(before), QStringList{"Thermal_Control 0x003C3202 -> 0"});
        const QJsonObject back =
            QJsonDocument::fromJson(orvane({"--status", "--json"}).out).object();
        QCOMPARE(back.value("gpu_fan_follows"), "slider");
        QCOMPARE(back.value("gpu_fan_curve"), "50:30,70:90");
        QCOMPARE(back.value("gpu_fan_boost"), 60);
        QCOMPARE(orvane({"--mode", "balanced"}).status, 0);
        QVERIFY(output.waitForLinesStartingWith("Set mode Balanced: ok", 2));
    }

    void fanCurveRefused_data() {
        QTest::addColumn<QString>("fan");
        QTest::addColumn<QString>("curve");
        QTest::addColumn<QString>("message");
        QTest::newRow("no such fan") << "gpu2"
                                     << "off"
                                     << "unknown fan \"gpu2\": use gpu or cpu";
        QTest::newRow("temperatures not increasing") << "cpu"
                                                     << "60:20,40:40"
                                                     << "not a fan curve \"60:20,40:40\": ";
        QTest::newRow("spaces in the curve") << "cpu"
                                             << "40:20, 60:40"
                                             << "not a fan curve \"40:20, 60:40\": ";
    }
    void fanCurveRefused() {
        QFETCH(QString, fan);
        QFETCH(QString, curve);
        QFETCH(QString, message);
        QVERIFY(waitForTicks(1));
        recorder.changes.clear();
        QDBusMessage call = QDBusMessage::createMethodCall(SERVICE, PATH, INTERFACE, "SetFanCurve");
        call << fan << curve;
        const QDBusMessage reply = QDBusConnection::sessionBus().call(call);
        QCOMPARE(reply.errorName(), "org.freedesktop.DBus.Error.InvalidArgs");
        QVERIFY2(reply.errorMessage().startsWith(message), qPrintable(reply.errorMessage()));
        QVERIFY(waitForTicks(1));
        QCOMPARE(recorder.changes, QList<QStringList>{});
    }

    // A word that names no mode is refused by both in one wording, and changes nothing.
    void unknownMode_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("word");
        QTest::newRow("no such mode") << QStringList{"--mode", "turbo"} << "turbo";
        QTest::newRow("a label's word without its space")
            << QStringList{"--mode", "gmode"} << "gmode";
        QTest::newRow("--mode last, without a word") << QStringList{"--mode"} << "";
    }
    void unknownMode() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, word);
        const QString message =
            QStringLiteral("unknown mode \"%1\": use balanced, g-mode or custom").arg(word);
        const qsizetype before = logLines().size();
        QDBusMessage call = QDBusMessage::createMethodCall(SERVICE, PATH, INTERFACE, "SetMode");
        call << word;
        const QDBusMessage reply = QDBusConnection::sessionBus().call(call);
        QCOMPARE(reply.errorName(), "org.freedesktop.DBus.Error.InvalidArgs");
        QCOMPARE(reply.errorMessage(), message);
        const Command command = orvane(arguments);
        QCOMPARE(command.status, 1);
        QCOMPARE(QString::fromUtf8(command.err), prefix() + message + '\n');
        QVERIFY(waitForTicks(1));
        QCOMPARE(controlsAfter(before), QStringList{});
    }

    // Without a session bus the command cannot tell whether Orvane runs, and says so.
    void withoutASessionBus_data() {
        QTest::addColumn<QStringList>("environment");
        // No DISPLAY either: libdbus would start a bus of its own for the X display.
        QTest::newRow("no bus address")
            << QStringList{"env", "-u", "DBUS_SESSION_BUS_ADDRESS", "-u", "DISPLAY"};
        QTest::newRow("an address nothing listens on")
            << QStringList{"env", "DBUS_SESSION_BUS_ADDRESS=unix:path=" + dir.filePath("none")};
    }
    void withoutASessionBus() {
        QFETCH(QStringList, environment);
        const Command command = orvane({"--status"}, environment);
        QCOMPARE(command.status, 1);
        QVERIFY(command.out.isEmpty());
        QVERIFY2(command.err.startsWith(prefix() + "no session bus to reach Orvane through ("),
                 command.err);
        QVERIFY2(command.err.endsWith("): run the command in the desktop session that runs Orvane, "
                                      "as its user\n"),
                 command.err);
    }

    // What the program answers to Introspect is what the repository's file describes.
    void introspectionMatchesTheInterfaceFile() {
        QFile file(ORVANE_CONTROL_INTERFACE_XML);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QDBusMessage reply =
            QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(
                SERVICE, PATH, "org.freedesktop.DBus.Introspectable", "Introspect"));
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
        const QStringList described = members(file.readAll(), INTERFACE);
        QVERIFY(described.size() > 6);
        QCOMPARE(members(reply.arguments().value(0).toString().toUtf8(), INTERFACE), described);
    }

    // The session bus admits its own user only: another user given its address is refused, so
    // for that user no program runs.
    void anotherUserCannotReachIt() {
        if (geteuid() != 0)
            QSKIP("needs root, to run the command as another user");
        const SharedTemporaryDir shared;
        if (!shared.isValid())
            QSKIP(shared.error().constData());
        const QString copy = shared.copyProgram(client());
        QVERIFY(!copy.isEmpty());
        const Command command = orvane(
            {"--mode", "g-mode"}, AS_ANOTHER_USER + QStringList{"env", "HOME=/nonexistent"}, copy);
        QCOMPARE(command.status, 1);
        QVERIFY2(command.err.startsWith(prefix() + "no session bus to reach Orvane through"),
                 command.err);
        QVERIFY(waitForTicks(1));
        QCOMPARE(orvane({"--status"}).out.left(9), "Balanced,");
    }

    // Without a running program: a clear message, status 1, and no program started.
    void withoutARunningProgram_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("--status --json") << QStringList{"--status", "--json"};
        QTest::newRow("--mode g-mode") << QStringList{"--mode", "g-mode"};
        QTest::newRow("--toggle-g-mode") << QStringList{"--toggle-g-mode"};
        QTest::newRow("--history --csv") << QStringList{"--history", "--csv"};
    }
    void withoutARunningProgram() {
        QFETCH(QStringList, arguments);
        if (program.state() != QProcess::NotRunning) {
            program.terminate();
            QVERIFY(program.waitForFinished(15000));
        }
        const qsizetype before = logLines().size();
        const Command command = orvane(arguments);
        QCOMPARE(command.status, 1);
        QCOMPARE(command.err, prefix() + "Orvane is not running\n");
        QVERIFY(command.out.isEmpty());
        QCOMPARE(logLines().size(), before);
    }

    // A program that owns the name first is neither asked nor believed: the command line names
    // it, and the real program, started after it, says in a line and a notice that its channel
    // is taken.
    void aProgramThatTookTheNameFirst() {
        if (program.state() != QProcess::NotRunning) {
            program.terminate();
            QVERIFY(program.waitForFinished(15000));
        }
        Squatter squatter;
        QDBusConnection bus =
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("squatter"));
        QVERIFY(bus.registerObject(PATH, &squatter,
                                   QDBusConnection::ExportAllSlots |
                                       QDBusConnection::ExportAllProperties));
        QVERIFY(bus.registerService(SERVICE));
        for (const QStringList& arguments : {QStringList{"--status"}, {"--mode", "g-mode"}}) {
            const Command command = orvane(arguments);
            QCOMPARE(command.status, 1);
            const QByteArray named = prefix() +
                                     "app.orvane.Orvane is owned by another program "
                                     "(process " +
                                     QByteArray::number(getpid()) + ", ";
            QVERIFY2(command.err.startsWith(named) && command.err.endsWith(": not asking it\n"),
                     command.err);
            QVERIFY(command.out.isEmpty());
        }
        QCOMPARE(squatter.asked, 0);

        closeAllAndReadHistory();
        output.clear();
        startOnSimulatedFirmware(program, "sim:" ORVANE_TEST_FIXTURES "/steady-readings.json", log);
        QVERIFY(output.waitForLinesStartingWith(
            "Control interface taken: another program owns app.orvane.Orvane on the session bus"));
        QVERIFY(QTest::qWaitFor([] { return displayedNotices() >= 1; }, 15000));
        QCOMPARE(noticeField(closeAllAndReadHistory().first(), "summary"), "Control channel taken");
        program.terminate();
        QVERIFY(program.waitForFinished(15000));
        bus.unregisterService(SERVICE);
        QDBusConnection::disconnectFromBus(bus.name());
    }
};

QTEST_GUILESS_MAIN(TestControl)
#include "tst_control.moc"
