// SPDX-License-Identifier: GPL-3.0-or-later
// The running program's pipe on Windows (under Wine in CI) with the window's part played by the
// test: its words, the refusals of everything else (unknown words, garbage, a line too long, a
// client that says nothing), its access list and name, and the command line's client of it.
// The pipe calls are the Win32 ones a client makes (CreateFile, WriteFile, ReadFile).
#include "ControlClient.h"
#include "ControlPipe_win.h"
#include "ControlServer.h"
#include "Diagnostics.h"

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
                         .failsafeHoldsGMode = true};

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
    std::unique_ptr<ControlServer> service;

    std::unique_ptr<ControlServer> startService() {
        return ControlServer::start({
            .state = [] { return STATE; },
            .setMode =
                [this](const QString& word) {
                    calls << "setMode " + word;
                    return QString();
                },
            .toggleGMode = [this] { calls << "toggleGMode"; },
        });
    }

private slots:
    void init() {
        calls.clear();
        printed.clear();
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
        const QByteArray unknown("error: unknown request\n");
        QTest::newRow("unknown mode") << QByteArray("mode turbo\n") << unknown << QStringList{};
        QTest::newRow("other case") << QByteArray("Status\n") << unknown << QStringList{};
        QTest::newRow("leading space") << QByteArray(" status\n") << unknown << QStringList{};
        QTest::newRow("two spaces") << QByteArray("mode  custom\n") << unknown << QStringList{};
        QTest::newRow("a word more") << QByteArray("mode custom now\n") << unknown << QStringList{};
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

    // A client that connects and says nothing is let go, and does not hold up the next one.
    void silentClient() {
        const std::string got = whileServing<std::string>([] { return exchange({}); });
        QCOMPARE(got, std::string());
        QCOMPARE(whileServing<std::string>([] { return exchange("status\n"); }),
                 STATE.toJson().toStdString() + "\n");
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
        QCOMPARE(calls, QStringList{"setMode balanced"});
        service.reset();
        const ControlAnswer none = askRunningProgram({ControlRequest::Kind::ToggleGMode});
        QVERIFY(!none.running);
        QCOMPARE(none.error, "Orvane is not running");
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
        CloseHandle(pipe);

        QVERIFY(!startService());
        QCOMPARE(printed.size(), 1);
        QVERIFY2(printed.first().startsWith("Control interface not available: CreateNamedPipe "
                                            "failed"),
                 qPrintable(printed.first()));
    }
};

QTEST_GUILESS_MAIN(TestControlPipe)
#include "tst_control_pipe_win.moc"
