// SPDX-License-Identifier: GPL-3.0-or-later
// The running program's pipe on Windows (under Wine in CI) with the window's part played by the
// test: its words, the refusals of everything else (unknown words, garbage, a line too long, a
// client that says nothing or dribbles), its access list, label and name, a name made first, and
// the command line's client of it, which believes only the program. The pipe calls are the Win32
// ones a client makes (CreateFile, WriteFile, ReadFile); the security descriptor is read back
// with GetSecurityInfo as Windows documents it.
#include "ControlClient.h"
#include "ControlPipe_win.h"
#include "ControlServer.h"
#include "Diagnostics.h"
#include "HistoryCsv.h"

#include <QProcess>
#include <QTest>
#include <aclapi.h>
#include <future>
#include <sddl.h>
#include <windows.h>

namespace {

const ControlState STATE{.mode = "custom",
                         .gpuTemperature = 61,
                         .gpuFanRpm = std::nullopt,
                         .cpuTemperature = 55,
                         .cpuFanRpm = 2000,
                         .failsafeHoldsGMode = true,
                         .gpuFan = {.follows = "curve", .curve = "40:20,85:120", .boost = 63},
                         .cpuFan = {.follows = "slider", .curve = "40:20,60:40", .boost = 30}};

std::wstring pipeName() {
    std::string error;
    return controlPipeName(error);
}

// Sends bytes as one client and reads until the program closes: what it answered.
std::string exchange(const std::string& bytes) {
    const HANDLE pipe = CreateFileW(pipeName().c_str(), GENERIC_READ | FILE_WRITE_DATA, 0, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    if (pipe == INVALID_HANDLE_VALUE)
        return "no pipe (error " + std::to_string(GetLastError()) + ")";
    DWORD count = 0;
    std::string answer;
    if (bytes.empty() ||
        WriteFile(pipe, bytes.data(), static_cast<DWORD>(bytes.size()), &count, nullptr)) {
        char buffer[256];
        while (ReadFile(pipe, buffer, sizeof buffer, &count, nullptr) && count > 0) {
            answer.append(buffer, count);
            if (answer.back() == '\n')
                break;
        }
    }
    CloseHandle(pipe);
    return answer;
}

// A client that asked to follow the status, its pipe open.
HANDLE followClient() {
    const HANDLE pipe = CreateFileW(pipeName().c_str(), GENERIC_READ | FILE_WRITE_DATA, 0, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    DWORD count = 0;
    if (pipe != INVALID_HANDLE_VALUE)
        WriteFile(pipe, "follow\n", 7, &count, nullptr);
    return pipe;
}

// The next line from PIPE, while the event loop runs; empty once the program closed it.
std::string readLine(HANDLE pipe) {
    auto line = std::async(std::launch::async, [pipe] {
        std::string text;
        char byte = 0;
        DWORD count = 0;
        while (ReadFile(pipe, &byte, 1, &count, nullptr) && count == 1) {
            text += byte;
            if (byte == '\n')
                break;
        }
        return text;
    });
    // Without a line the read still blocks, and the suite's own time limit ends it.
    if (!QTest::qWaitFor(
            [&] { return line.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
            15000))
        qFatal("no line from the pipe in 15 s");
    return line.get();
}

// Runs a client on a thread of its own while the event loop carries its requests out.
template <typename Result> Result whileServing(std::function<Result()> client) {
    auto result = std::async(std::launch::async, std::move(client));
    const bool done = QTest::qWaitFor(
        [&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
        15000);
    return done ? result.get() : Result{};
}

} // namespace

class TestControlPipe : public QObject {
    Q_OBJECT

    QStringList calls;
    QStringList printed;
    QStringList taken;
    ControlReply reply; // what the window makes of a mode request
    QByteArray csv;     // the history the program keeps
    std::unique_ptr<ControlServer> service;

    std::unique_ptr<ControlServer> startService() {
        return ControlServer::start({
            .state = [] { return STATE; },
            .setMode =
                [this](const QString& word) {
                    calls << "setMode " + word;
                    return reply;
                },
            .toggleGMode =
                [this] {
                    calls << "toggleGMode";
                    return reply;
                },
            .history =
                [this](qint64 since) {
                    calls << "history " + QString::number(since);
                    return csv;
                },
            .setFanCurve =
                [this](const FanCurveRequest& request) {
                    calls << "setFanCurve " + fanUnitWord(request.unit) + ' ' +
                                 (request.curve ? request.curve->text() : QString("off"));
                    return reply;
                },
            .taken = [this](const QString& why) { taken << why; },
        });
    }

private slots:
    void init() {
        calls.clear();
        reply = {};
        csv = "time,record\n2027-01-04T00:00:00Z,sample\n";
        printed.clear();
        taken.clear();
        setDiagnosticSink([this](std::string_view line) {
            printed << QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()));
        });
        service = startService();
        QVERIFY(service);
    }
    void cleanup() {
        service.reset();
        setDiagnosticSink(nullptr);
    }

    void requestLines_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QStringList>("acted");
        QTest::newRow("status") << QByteArray("status\n") << STATE.toJson() + '\n' << QStringList{};
        QTest::newRow("mode g-mode")
            << QByteArray("mode g-mode\n") << QByteArray("ok\n") << QStringList{"setMode g-mode"};
        QTest::newRow("mode balanced, CRLF")
            << QByteArray("mode balanced\r\n") << QByteArray("ok\n")
            << QStringList{"setMode balanced"};
        QTest::newRow("toggle-g-mode")
            << QByteArray("toggle-g-mode\n") << QByteArray("ok\n") << QStringList{"toggleGMode"};
        QTest::newRow("fan-curve with a curve")
            << QByteArray("fan-curve gpu 40:20,60:40,75:80,85:120\n") << QByteArray("ok\n")
            << QStringList{"setFanCurve gpu 40:20,60:40,75:80,85:120"};
        QTest::newRow("fan-curve off, CRLF")
            << QByteArray("fan-curve cpu off\r\n") << QByteArray("ok\n")
            << QStringList{"setFanCurve cpu off"};
        // 8 points of the widest numbers: the line's bound holds the longest curve.
        const QByteArray widest = "fan-curve gpu 143:113,144:114,145:115,146:116,147:117,148:118,"
                                  "149:119,150:120\n";
        QTest::newRow("fan-curve, the longest curve")
            << widest << QByteArray("ok\n")
            << QStringList{"setFanCurve gpu " + QString::fromLatin1(widest.mid(14).chopped(1))};
        const QByteArray unknown("error: unknown request\n");
        QTest::newRow("fan-curve of no such fan")
            << QByteArray("fan-curve gpu2 off\n") << unknown << QStringList{};
        QTest::newRow("fan-curve in capitals")
            << QByteArray("fan-curve GPU off\n") << unknown << QStringList{};
        QTest::newRow("fan-curve breaking a rule")
            << QByteArray("fan-curve cpu 60:20,40:40\n") << unknown << QStringList{};
        QTest::newRow("fan-curve not as written")
            << QByteArray("fan-curve cpu 040:20,60:40\n") << unknown << QStringList{};
        QTest::newRow("fan-curve without a curve")
            << QByteArray("fan-curve cpu\n") << unknown << QStringList{};
        QTest::newRow("unknown mode") << QByteArray("mode turbo\n") << unknown << QStringList{};
        QTest::newRow("other case") << QByteArray("Status\n") << unknown << QStringList{};
        QTest::newRow("leading space") << QByteArray(" status\n") << unknown << QStringList{};
        QTest::newRow("two spaces") << QByteArray("mode  custom\n") << unknown << QStringList{};
        QTest::newRow("a word more") << QByteArray("mode custom now\n") << unknown << QStringList{};
        QTest::newRow("history at a time not in digits")
            << QByteArray("history 2027-01-04\n") << unknown << QStringList{};
        QTest::newRow("history at a negative time")
            << QByteArray("history -1\n") << unknown << QStringList{};
        QTest::newRow("history at a time beyond any clock")
            << QByteArray("history 9999999999999999999\n") << unknown << QStringList{};
        QTest::newRow("a path") << QByteArray("mode C:\\Windows\\System32\\cmd.exe\n") << unknown
                                << QStringList{};
        QTest::newRow("garbage") << QByteArray("\x00\xff\x1b[2J\x7f\n", 9) << unknown
                                 << QStringList{};
        QTest::newRow("longest line") << QByteArray(CONTROL_LINE_MAX - 1, 'x') + '\n'
                                      << unknown << QStringList{};
        const QByteArray tooLong("error: line too long\n");
        QTest::newRow("one byte too many") << QByteArray(CONTROL_LINE_MAX, 'x') + '\n'
                                           << tooLong << QStringList{};
        QTest::newRow("a word, then far too much")
            << QByteArray("status") + QByteArray(100000, ' ') << tooLong << QStringList{};
    }
    void requestLines() {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, answer);
        QFETCH(QStringList, acted);
        const std::string got =
            whileServing<std::string>([request] { return exchange(request.toStdString()); });
        QCOMPARE(QByteArray::fromStdString(got), answer);
        QCOMPARE(calls, acted);
        // The next client is served as well.
        QCOMPARE(whileServing<std::string>([] { return exchange("toggle-g-mode\n"); }), "ok\n");
    }

    // What the window made of a mode request is the answer, to a toggle as to a mode.
    void answersToTakenRequests_data() {
        QTest::addColumn<QString>("refused");
        QTest::addColumn<QString>("afterReset");
        QTest::addColumn<QByteArray>("answer");
        QTest::newRow("taken") << ""
                               << "" << QByteArray("ok\n");
        QTest::newRow("waits for the fail-safe's reset")
            << ""
            << "balanced" << QByteArray("ok after-reset balanced\n");
        QTest::newRow("refused") << "Custom is not available: no fan"
                                 << "" << QByteArray("error: Custom is not available: no fan\n");
    }
    void answersToTakenRequests() {
        QFETCH(QString, refused);
        QFETCH(QString, afterReset);
        QFETCH(QByteArray, answer);
        reply = {.refused = refused, .afterReset = afterReset};
        for (const std::string request : {"mode custom\n", "toggle-g-mode\n"})
            QCOMPARE(QByteArray::fromStdString(
                         whileServing<std::string>([request] { return exchange(request); })),
                     answer);
        QCOMPARE(afterResetFromAnswer(answer.chopped(1).toStdString()),
                 refused.isEmpty() ? std::optional(afterReset) : std::nullopt);
    }

    // A client that connects and says nothing holds up no other client, and is let go.
    void silentClient() {
        const HANDLE silent = CreateFileW(pipeName().c_str(), GENERIC_READ | FILE_WRITE_DATA, 0,
                                          nullptr, OPEN_EXISTING, 0, nullptr);
        QVERIFY(silent != INVALID_HANDLE_VALUE);
        QCOMPARE(whileServing<std::string>([] { return exchange("status\n"); }),
                 STATE.toJson().toStdString() + "\n");
        const bool letGo = whileServing<bool>([silent] {
            char byte = 0;
            DWORD count = 0;
            return !ReadFile(silent, &byte, 1, &count, nullptr);
        });
        CloseHandle(silent);
        QVERIFY(letGo);
    }

    // A client that sends a byte now and then is let go by the deadline counted from its
    // connection, not by a new one at each byte.
    void slowClientDeadline() {
        const auto elapsed = whileServing<ULONGLONG>([] {
            const HANDLE pipe = CreateFileW(pipeName().c_str(), GENERIC_READ | FILE_WRITE_DATA, 0,
                                            nullptr, OPEN_EXISTING, 0, nullptr);
            if (pipe == INVALID_HANDLE_VALUE)
                return ULONGLONG(0);
            const ULONGLONG connected = GetTickCount64();
            // The client's own pace, the input of the case.
            Sleep(1500);
            DWORD count = 0;
            char byte = 's';
            WriteFile(pipe, &byte, 1, &count, nullptr);
            while (ReadFile(pipe, &byte, 1, &count, nullptr) && count > 0) {
            }
            const ULONGLONG letGo = GetTickCount64();
            CloseHandle(pipe);
            return letGo - connected;
        });
        // A deadline renewed at the byte would end 1.5 s later.
        QVERIFY2(elapsed + 100 >= CONTROL_CLIENT_DEADLINE_MS &&
                     elapsed < CONTROL_CLIENT_DEADLINE_MS + 1000,
                 qPrintable(QString::number(elapsed)));
    }

    // The command line's client, as orvane --status, --mode and --toggle-g-mode use it.
    void commandLineClient() {
        const ControlAnswer status = whileServing<ControlAnswer>(
            [] { return askRunningProgram({ControlRequest::Kind::Status}); });
        QVERIFY2(status.error.isEmpty(), qPrintable(status.error));
        QVERIFY(status.state == STATE);
        const ControlAnswer mode = whileServing<ControlAnswer>([] {
            return askRunningProgram({ControlRequest::Kind::SetMode, "balanced"});
        });
        QVERIFY2(mode.error.isEmpty(), qPrintable(mode.error));
        QCOMPARE(mode.afterReset, QString());
        QCOMPARE(calls, QStringList{"setMode balanced"});
        reply.afterReset = "custom";
        const ControlAnswer deferred = whileServing<ControlAnswer>(
            [] { return askRunningProgram({ControlRequest::Kind::ToggleGMode}); });
        QVERIFY2(deferred.error.isEmpty(), qPrintable(deferred.error));
        QCOMPARE(deferred.afterReset, "custom");
        const ControlAnswer curve = whileServing<ControlAnswer>([] {
            return askRunningProgram(
                fanCurveControlRequest(FanUnit::CPU, FanCurve::parse("50:30,70:90")));
        });
        QVERIFY2(curve.error.isEmpty(), qPrintable(curve.error));
        QCOMPARE(curve.afterReset, "custom");
        QCOMPARE(calls.last(), "setFanCurve cpu 50:30,70:90");
        service.reset();
        const ControlAnswer none = askRunningProgram({ControlRequest::Kind::ToggleGMode});
        QVERIFY(!none.running);
        QCOMPARE(none.error, "Orvane is not running");
    }

    // The history through the command line's client: the time asked for reaches the program, the
    // CSV comes back whole, and one larger than the bound comes as its newest rows within it.
    void history() {
        const ControlAnswer all = whileServing<ControlAnswer>(
            [] { return askRunningProgram(historyRequest(std::nullopt)); });
        QVERIFY2(all.error.isEmpty(), qPrintable(all.error));
        QCOMPARE(all.csv, csv);
        const ControlAnswer since = whileServing<ControlAnswer>([] {
            return askRunningProgram(
                {.kind = ControlRequest::Kind::History, .since = 1'799'020'800'000});
        });
        QCOMPARE(since.csv, csv);
        QCOMPARE(calls, (QStringList{"history 0", "history 1799020800000"}));

        csv = "time,record\n";
        for (int row = 0; row < 20000; ++row)
            csv += "2027-01-04T00:00:00Z,sample," + QByteArray::number(row) + '\n';
        const ControlAnswer cut =
            whileServing<ControlAnswer>([] { return askRunningProgram(historyRequest(30)); });
        QVERIFY2(cut.error.isEmpty(), qPrintable(cut.error));
        QVERIFY(cut.csv.size() < qsizetype(CONTROL_HISTORY_MAX));
        QCOMPARE(cut.csv, boundedHistoryCsv(csv, CONTROL_HISTORY_MAX - 1));
        QVERIFY(cut.csv.contains(",sample,19999\n# cut: "));
    }

    // "follow": the status at once, then a line only when the published state changes (the same
    // state twice is one line), the end of the pipe when the service goes; beyond the bound of
    // followers a refusal, and requests still served meanwhile.
    void followStreamsChanges() {
        const HANDLE first = followClient();
        const HANDLE second = followClient();
        QCOMPARE(readLine(first), STATE.toJson().toStdString() + "\n");
        QCOMPARE(readLine(second), STATE.toJson().toStdString() + "\n");
        QCOMPARE(exchange("follow\n"), "error: too many clients follow the status\n");
        QCOMPARE(whileServing<std::string>([] { return exchange("status\n"); }),
                 STATE.toJson().toStdString() + "\n");
        ControlState hot = STATE;
        hot.gpuTemperature = 90;
        ControlState cooler = hot;
        cooler.gpuTemperature = 80;
        service->publish(hot);
        service->publish(hot);
        service->publish(cooler);
        // The newest line at least: a follower woken after the third publish sends only it; one
        // woken between them sends the hot line, then the cooler one.
        const std::string hotLine = hot.toJson().toStdString() + "\n";
        const std::string coolerLine = cooler.toJson().toStdString() + "\n";
        std::string lines = readLine(first);
        if (lines == hotLine)
            lines += readLine(first);
        QVERIFY2(lines == coolerLine || lines == hotLine + coolerLine, lines.c_str());
        CloseHandle(second); // a follower that goes frees its place
        QVERIFY(QTest::qWaitFor(
            [&] {
                const HANDLE third = followClient();
                const std::string line = readLine(third);
                CloseHandle(third);
                return line == STATE.toJson().toStdString() + "\n";
            },
            5000));
        service.reset();
        QCOMPARE(readLine(first), "");
        CloseHandle(first);
    }

    // A pipe made first by another program: the command line names it and asks it nothing.
    void clientRefusesAnotherServer() {
        service.reset();
        QProcess squatter;
        squatter.start(ORVANE_PIPE_SQUATTER, {QString::fromStdWString(pipeName())});
        QVERIFY(squatter.waitForReadyRead(15000));
        QCOMPARE(squatter.readLine().trimmed(), "ready");
        const ControlAnswer answer =
            askRunningProgram({ControlRequest::Kind::SetMode, QStringLiteral("g-mode")});
        QVERIFY2(answer.error.startsWith(
                     QStringLiteral("the pipe is served by another program (process %1, ")
                         .arg(squatter.processId())) &&
                     answer.error.contains("pipe_squatter") &&
                     answer.error.endsWith("not asking it"),
                 qPrintable(answer.error));
        // The console client too, which trusts only the orvane.exe beside it.
        QProcess client;
        client.start(ORVANE_CLIENT, {"--status"});
        QVERIFY(client.waitForFinished(15000));
        QCOMPARE(client.exitCode(), 1);
        const QByteArray refused = client.readAllStandardError();
        QVERIFY2(refused.startsWith("orvanectl: the pipe is served by another program (process " +
                                    QByteArray::number(squatter.processId())) &&
                     refused.contains("pipe_squatter") && refused.contains("orvane.exe"),
                 refused.constData());
        QVERIFY(client.readAllStandardOutput().isEmpty());
        // It serves its clients in turn: once it has answered this one, it has seen the first.
        QVERIFY(WaitNamedPipeW(pipeName().c_str(), 15000));
        QCOMPARE(exchange("status\n"), "ok\n");
        QVERIFY(QTest::qWaitFor([&] { return squatter.canReadLine(); }, 15000));
        QCOMPARE(squatter.readLine().trimmed(), "asked");
        squatter.kill();
        squatter.waitForFinished();
        QCOMPARE(squatter.readAllStandardOutput(), QByteArray());
    }

    // The name carries the user's SID; the access list names that user alone, with the rights
    // of a client and not that of making another instance of the pipe; a second pipe of the
    // name is refused.
    void ownedByTheUserAlone() {
        const std::wstring name = pipeName();
        QVERIFY(name.rfind(L"\\\\.\\pipe\\app.orvane.Orvane.control-S-1-", 0) == 0);
        const std::wstring sid = name.substr(name.rfind(L'-', name.find(L"S-1-")) + 1);
        const HANDLE pipe = whileServing<HANDLE>([&] {
            return CreateFileW(name.c_str(), GENERIC_READ | FILE_WRITE_DATA, 0, nullptr,
                               OPEN_EXISTING, 0, nullptr);
        });
        QVERIFY(pipe != INVALID_HANDLE_VALUE);
        PACL dacl = nullptr;
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        QCOMPARE(GetSecurityInfo(pipe, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                 nullptr, &dacl, nullptr, &descriptor),
                 DWORD(ERROR_SUCCESS));
        QVERIFY(dacl);
        QCOMPARE(int(dacl->AceCount), 1);
        void* ace = nullptr;
        QVERIFY(GetAce(dacl, 0, &ace));
        const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        QCOMPARE(int(allowed->Header.AceType), ACCESS_ALLOWED_ACE_TYPE);
        QCOMPARE(allowed->Mask & FILE_CREATE_PIPE_INSTANCE, DWORD(0));
        QCOMPARE(allowed->Mask & FILE_WRITE_DATA, DWORD(FILE_WRITE_DATA));
        wchar_t* aceSid = nullptr;
        QVERIFY(ConvertSidToStringSidW(const_cast<DWORD*>(&allowed->SidStart), &aceSid));
        QCOMPARE(QString::fromWCharArray(aceSid), QString::fromStdWString(sid));
        LocalFree(aceSid);
        LocalFree(descriptor);

        // One mandatory label, medium, that keeps lower integrities from writing and reading.
        PACL sacl = nullptr;
        QCOMPARE(GetSecurityInfo(pipe, SE_KERNEL_OBJECT, LABEL_SECURITY_INFORMATION, nullptr,
                                 nullptr, nullptr, &sacl, &descriptor),
                 DWORD(ERROR_SUCCESS));
        QVERIFY(sacl);
        QCOMPARE(int(sacl->AceCount), 1);
        QVERIFY(GetAce(sacl, 0, &ace));
        const auto* label = static_cast<SYSTEM_MANDATORY_LABEL_ACE*>(ace);
        QCOMPARE(int(label->Header.AceType), SYSTEM_MANDATORY_LABEL_ACE_TYPE);
        QCOMPARE(label->Mask,
                 DWORD(SYSTEM_MANDATORY_LABEL_NO_WRITE_UP | SYSTEM_MANDATORY_LABEL_NO_READ_UP));
        wchar_t* level = nullptr;
        QVERIFY(ConvertSidToStringSidW(const_cast<DWORD*>(&label->SidStart), &level));
        QCOMPARE(QString::fromWCharArray(level), "S-1-16-8192");
        LocalFree(level);
        LocalFree(descriptor);
        CloseHandle(pipe);
    }

    // What Wine cannot show (it ignores both flags): the first instance must be the first of
    // the name, and clients of another machine are refused. Every instance is made with these.
    void creationFlags() {
        QCOMPARE(CONTROL_PIPE_FIRST_OPEN_MODE & FILE_FLAG_FIRST_PIPE_INSTANCE,
                 DWORD(FILE_FLAG_FIRST_PIPE_INSTANCE));
        QCOMPARE(CONTROL_PIPE_FIRST_OPEN_MODE & ~FILE_FLAG_FIRST_PIPE_INSTANCE,
                 CONTROL_PIPE_OPEN_MODE);
        QCOMPARE(CONTROL_PIPE_MODE & PIPE_REJECT_REMOTE_CLIENTS, DWORD(PIPE_REJECT_REMOTE_CLIENTS));
    }

    // A pipe of the name made first, by the service itself or another program: the service is
    // refused, says so in a line and tells the window.
    void nameMadeFirst_data() {
        QTest::addColumn<bool>("byAnotherProgram");
        QTest::newRow("a second service") << false;
        QTest::newRow("a program that made the pipe first") << true;
    }
    void nameMadeFirst() {
        QFETCH(bool, byAnotherProgram);
        HANDLE squatter = INVALID_HANDLE_VALUE;
        if (byAnotherProgram) {
            service.reset();
            squatter = CreateNamedPipeW(pipeName().c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1,
                                        64, 64, 0, nullptr);
            QVERIFY(squatter != INVALID_HANDLE_VALUE);
        }
        QVERIFY(!startService());
        if (squatter != INVALID_HANDLE_VALUE)
            CloseHandle(squatter);
        QCOMPARE(printed.size(), 1);
        QVERIFY2(printed.first().startsWith("Control interface taken: another program made the "
                                            "pipe \\\\.\\pipe\\app.orvane.Orvane.control-"),
                 qPrintable(printed.first()));
        QCOMPARE(taken.size(), 1);
        QVERIFY(taken.first().endsWith("so orvane --status and --mode cannot reach this one"));
    }
};

QTEST_GUILESS_MAIN(TestControlPipe)
#include "tst_control_pipe_win.moc"
