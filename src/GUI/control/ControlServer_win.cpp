// SPDX-License-Identifier: GPL-3.0-or-later
// The pipe of the running program (ControlPipe_win.h). The program runs elevated and the pipe is
// open to the user's other programs, so what arrives is hostile: only this user may open it (its
// access list names the user alone), never from another machine nor from a lower integrity, a
// few clients at a time, each with a deadline from its connection, a bounded line, and only
// whole lines of the fixed words act.
#include "ControlPipe_win.h"
#include "ControlServer.h"
#include "Diagnostics.h"
#include "HistoryCsv.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QString>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string lastErrorText(const char* what) {
    return std::string(what) + " failed (error " + std::to_string(GetLastError()) + ")";
}

// An answer made on the GUI thread for the pipe's thread; shared, so that an answer still
// queued when the service goes finds it.
struct Answer {
    Answer() : done(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~Answer() {
        if (done)
            CloseHandle(done);
    }
    Answer(const Answer&) = delete;
    Answer& operator=(const Answer&) = delete;
    HANDLE done;
    std::string line;
};

// The pipe's security descriptor: the user alone may read and write its data (not make
// instances of it, which FILE_GENERIC_WRITE would allow), and a medium label lets the user's
// programs, which do not run elevated, use the pipe of this elevated one.
struct PipeSecurity {
    static constexpr DWORD CLIENT_RIGHTS = FILE_GENERIC_READ | FILE_WRITE_DATA;

    bool make() {
        HANDLE token = nullptr;
        DWORD size = 0;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
            return failed("OpenProcessToken");
        GetTokenInformation(token, TokenUser, nullptr, 0, &size);
        user.resize(size);
        const bool read =
            size > 0 && GetTokenInformation(token, TokenUser, user.data(), size, &size);
        CloseHandle(token);
        if (!read)
            return failed("GetTokenInformation");
        const PSID sid = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
        SID_IDENTIFIER_AUTHORITY labels = SECURITY_MANDATORY_LABEL_AUTHORITY;
        if (!AllocateAndInitializeSid(&labels, 1, SECURITY_MANDATORY_MEDIUM_RID, 0, 0, 0, 0, 0, 0,
                                      0, &medium))
            return failed("AllocateAndInitializeSid");
        dacl.resize(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(sid));
        sacl.resize(sizeof(ACL) + sizeof(SYSTEM_MANDATORY_LABEL_ACE) + GetLengthSid(medium));
        const auto daclList = reinterpret_cast<PACL>(dacl.data());
        const auto saclList = reinterpret_cast<PACL>(sacl.data());
        if (!InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) ||
            !InitializeAcl(daclList, static_cast<DWORD>(dacl.size()), ACL_REVISION) ||
            !AddAccessAllowedAce(daclList, ACL_REVISION, CLIENT_RIGHTS, sid) ||
            !SetSecurityDescriptorDacl(&descriptor, TRUE, daclList, FALSE) ||
            !InitializeAcl(saclList, static_cast<DWORD>(sacl.size()), ACL_REVISION) ||
            !AddMandatoryAce(saclList, ACL_REVISION, 0, CONTROL_PIPE_LABEL_POLICY, medium) ||
            !SetSecurityDescriptorSacl(&descriptor, TRUE, saclList, FALSE))
            return failed("Building the pipe's access list");
        return true;
    }
    PipeSecurity() = default;
    PipeSecurity(const PipeSecurity&) = delete;
    PipeSecurity& operator=(const PipeSecurity&) = delete;
    ~PipeSecurity() {
        if (medium)
            FreeSid(medium);
    }

    bool failed(const char* what) {
        error = lastErrorText(what);
        return false;
    }

    SECURITY_DESCRIPTOR descriptor{};
    std::vector<unsigned char> user, dacl, sacl;
    PSID medium = nullptr;
    std::string error;
};

std::string lineFor(const ControlReply& reply) {
    return reply.refused.isEmpty() ? answerLineOf(reply.afterReset)
                                   : "error: " + reply.refused.toStdString() + "\n";
}
// The status line the program published last, for the clients that follow it. Each following
// instance is woken through its own event and sends only the newest line: a client that reads
// slowly misses steps, never makes the program keep more.
struct Published {
    std::mutex mutex;
    std::string line;            // under mutex
    std::vector<HANDLE> changed; // under mutex: each instance's event, set on a change
    std::atomic<int> followers = 0;

    std::string current() {
        const std::lock_guard lock(mutex);
        return line;
    }
    void publish(std::string next) {
        const std::lock_guard lock(mutex);
        if (next == line)
            return;
        line = std::move(next);
        for (const HANDLE event : changed)
            SetEvent(event);
    }
};

// A wait for a connection has no end.
constexpr ULONGLONG NO_DEADLINE = ~0ULL;

// One instance of the pipe, served on a thread of its own: one client at a time.
class PipeInstance {
public:
    PipeInstance(HANDLE pipe, HANDLE stop, std::shared_ptr<ControlHandlers> handlers,
                 std::shared_ptr<Published> published)
        : _pipe(pipe), _stop(stop), _io(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          _written(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          _changed(CreateEventW(nullptr, TRUE, FALSE, nullptr)), _handlers(std::move(handlers)),
          _published(std::move(published)) {}
    ~PipeInstance() {
        if (_thread.joinable())
            _thread.join();
        if (_changed) {
            const std::lock_guard lock(_published->mutex);
            std::erase(_published->changed, _changed);
        }
        for (const HANDLE event : {_io, _written, _changed})
            if (event)
                CloseHandle(event);
        CloseHandle(_pipe);
    }
    PipeInstance(const PipeInstance&) = delete;
    PipeInstance& operator=(const PipeInstance&) = delete;

    bool start() {
        if (!_io || !_written || !_changed)
            return false;
        {
            const std::lock_guard lock(_published->mutex);
            _published->changed.push_back(_changed);
        }
        _thread = std::thread([this] { serve(); });
        return true;
    }

private:
    // Waits for the overlapped operation until the deadline; false when it failed, the
    // deadline passed or the service stops (the operation is then cancelled and over).
    bool complete(OVERLAPPED& overlapped, ULONGLONG deadline, DWORD& bytes) {
        const ULONGLONG now = GetTickCount64();
        const DWORD timeout = deadline == NO_DEADLINE
                                  ? INFINITE
                                  : static_cast<DWORD>(deadline > now ? deadline - now : 0);
        const HANDLE events[] = {_io, _stop};
        if (WaitForMultipleObjects(2, events, FALSE, timeout) != WAIT_OBJECT_0) {
            CancelIoEx(_pipe, &overlapped);
            GetOverlappedResult(_pipe, &overlapped, &bytes, TRUE);
            return false;
        }
        return GetOverlappedResult(_pipe, &overlapped, &bytes, FALSE);
    }

    bool started(BOOL result, OVERLAPPED& overlapped, ULONGLONG deadline, DWORD& bytes) {
        if (result)
            return GetOverlappedResult(_pipe, &overlapped, &bytes, FALSE);
        return GetLastError() == ERROR_IO_PENDING && complete(overlapped, deadline, bytes);
    }

    OVERLAPPED overlapped() {
        ResetEvent(_io);
        OVERLAPPED result{};
        result.hEvent = _io;
        return result;
    }

    bool stopping() const { return WaitForSingleObject(_stop, 0) == WAIT_OBJECT_0; }

    void serve() {
        while (!stopping()) {
            OVERLAPPED connect = overlapped();
            DWORD bytes = 0;
            const BOOL connected = ConnectNamedPipe(_pipe, &connect);
            const DWORD error = connected ? ERROR_SUCCESS : GetLastError();
            if (connected || error == ERROR_PIPE_CONNECTED ||
                (error == ERROR_IO_PENDING && complete(connect, NO_DEADLINE, bytes))) {
                answerClient(GetTickCount64() + CONTROL_CLIENT_DEADLINE_MS);
            } else if (error != ERROR_IO_PENDING && error != ERROR_NO_DATA) {
                // ERROR_NO_DATA: a client that came and went before the connection was made.
                const std::string why = "ConnectNamedPipe failed (error " + std::to_string(error) +
                                        "): the pipe is closed";
                QMetaObject::invokeMethod(
                    qApp, [why] { printDiagnostic("Control interface stopped: " + why); },
                    Qt::QueuedConnection);
                return;
            }
            DisconnectNamedPipe(_pipe);
        }
    }

    // Every read and write of the client ends by the deadline, counted from its connection.
    void answerClient(ULONGLONG deadline) {
        char line[CONTROL_LINE_MAX];
        DWORD length = 0;
        const char* end = nullptr;
        while (!end && length < CONTROL_LINE_MAX) {
            OVERLAPPED read = overlapped();
            DWORD bytes = 0;
            if (!started(ReadFile(_pipe, line + length, CONTROL_LINE_MAX - length, nullptr, &read),
                         read, deadline, bytes) ||
                bytes == 0)
                return; // gone, silent too long, or the service stops: nothing to answer
            end = static_cast<const char*>(std::memchr(line + length, '\n', bytes));
            length += bytes;
        }
        std::string answer;
        if (!end) {
            answer = "error: line too long\n";
        } else {
            std::string_view request(line, static_cast<std::size_t>(end - line));
            if (!request.empty() && request.back() == '\r')
                request.remove_suffix(1);
            if (request == CONTROL_FOLLOW_LINE.substr(0, CONTROL_FOLLOW_LINE.size() - 1)) {
                follow(deadline);
                return;
            }
            const auto parsed = requestFromLine(request);
            // The window's time is its own, not the client's.
            const ULONGLONG asked = GetTickCount64();
            answer = parsed ? onGuiThread(*parsed) : "error: unknown request\n";
            deadline += GetTickCount64() - asked;
        }
        if (answer.empty())
            return; // the service stops
        OVERLAPPED write = overlapped();
        DWORD bytes = 0;
        if (!started(
                WriteFile(_pipe, answer.data(), static_cast<DWORD>(answer.size()), nullptr, &write),
                write, deadline, bytes))
            return;
        // Disconnecting throws away what the client has not read yet: wait until it closes,
        // taking in whatever more it writes meanwhile (a client still writing a line too long
        // reads the answer only once its write is done).
        char ignored[4096];
        for (;;) {
            OVERLAPPED more = overlapped();
            if (!started(ReadFile(_pipe, ignored, sizeof ignored, nullptr, &more), more, deadline,
                         bytes))
                break;
        }
    }

    // Writes LINE by the deadline; false when the client did not take it in time or went.
    bool write(const std::string& line, ULONGLONG deadline) {
        ResetEvent(_written);
        OVERLAPPED write{};
        write.hEvent = _written;
        const BOOL result =
            WriteFile(_pipe, line.data(), static_cast<DWORD>(line.size()), nullptr, &write);
        DWORD bytes = 0;
        if (result)
            return GetOverlappedResult(_pipe, &write, &bytes, FALSE);
        if (GetLastError() != ERROR_IO_PENDING)
            return false;
        const ULONGLONG now = GetTickCount64();
        const HANDLE events[] = {_written, _stop};
        if (WaitForMultipleObjects(2, events, FALSE,
                                   static_cast<DWORD>(deadline > now ? deadline - now : 0)) !=
            WAIT_OBJECT_0) {
            CancelIoEx(_pipe, &write);
            GetOverlappedResult(_pipe, &write, &bytes, TRUE);
            return false;
        }
        return GetOverlappedResult(_pipe, &write, &bytes, FALSE);
    }

    // The status line now, then the newest one after each change, until the client goes, does
    // not take a line within its deadline, or the service stops (the program ends): the client
    // then reads the end of the pipe. A read stays pending all along, to see the client go.
    void follow(ULONGLONG deadline) {
        if (++_published->followers > CONTROL_FOLLOWERS_MAX) {
            --_published->followers;
            write("error: too many clients follow the status\n", deadline);
            return;
        }
        ResetEvent(_changed);
        std::string sent = onGuiThread({ControlRequest::Kind::Status});
        if (!sent.empty() && write(sent, deadline)) {
            char ignored[64];
            OVERLAPPED read = overlapped();
            const BOOL result = ReadFile(_pipe, ignored, sizeof ignored, nullptr, &read);
            if (!result && GetLastError() == ERROR_IO_PENDING) {
                const HANDLE events[] = {_io, _changed, _stop};
                // The client's read or its end, a change, or the service stopping.
                while (WaitForMultipleObjects(3, events, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) {
                    ResetEvent(_changed);
                    const std::string line = _published->current();
                    if (line.empty() || line == sent)
                        continue;
                    if (!write(line, GetTickCount64() + CONTROL_CLIENT_DEADLINE_MS))
                        break;
                    sent = line;
                }
                DWORD bytes = 0;
                CancelIoEx(_pipe, &read);
                GetOverlappedResult(_pipe, &read, &bytes, TRUE);
            }
        }
        --_published->followers;
    }

    // Carries the request out as the window's controls do, on the GUI thread; the answer line,
    // or nothing when the service stops first.
    std::string onGuiThread(const ControlRequest& request) {
        auto answer = std::make_shared<Answer>();
        if (!answer->done)
            return "error: " + lastErrorText("CreateEvent") + "\n";
        QMetaObject::invokeMethod(
            qApp,
            [answer, request, handlers = _handlers] {
                switch (request.kind) {
                case ControlRequest::Kind::Status:
                    answer->line = handlers->state().toJson().toStdString() + "\n";
                    break;
                case ControlRequest::Kind::SetMode:
                    answer->line = lineFor(handlers->setMode(request.modeWord));
                    break;
                case ControlRequest::Kind::ToggleGMode:
                    answer->line = lineFor(handlers->toggleGMode());
                    break;
                case ControlRequest::Kind::History:
                    answer->line =
                        boundedHistoryCsv(handlers->history(request.since), CONTROL_HISTORY_MAX - 1)
                            .toStdString() +
                        "\n";
                    break;
                case ControlRequest::Kind::SetFanCurve: {
                    QString error;
                    // The line was read as a request already: it makes one.
                    const auto fanCurve =
                        fanCurveRequestFrom(request.fanWord, request.curveText, error);
                    answer->line = fanCurve ? lineFor(handlers->setFanCurve(*fanCurve))
                                            : "error: " + error.toStdString() + "\n";
                    break;
                }
                }
                SetEvent(answer->done);
            },
            Qt::QueuedConnection);
        const HANDLE events[] = {answer->done, _stop};
        if (WaitForMultipleObjects(2, events, FALSE, INFINITE) != WAIT_OBJECT_0)
            return {};
        return answer->line;
    }

    HANDLE _pipe;
    HANDLE _stop; // the service's, which outlives this
    HANDLE _io;
    HANDLE _written; // a follower's writes, while its read is pending on _io
    HANDLE _changed; // set by Published on a change
    std::shared_ptr<ControlHandlers> _handlers;
    std::shared_ptr<Published> _published;
    std::thread _thread;
};

class PipeControlServer : public ControlServer {
public:
    explicit PipeControlServer(ControlHandlers handlers)
        : _handlers(std::make_shared<ControlHandlers>(std::move(handlers))),
          _stop(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~PipeControlServer() override {
        if (_stop)
            SetEvent(_stop);
        _instances.clear(); // each joins its thread
        if (_stop)
            CloseHandle(_stop);
    }

    bool open() {
        std::string error;
        const std::wstring name = controlPipeName(error);
        if (name.empty())
            return fail(error);
        if (!_stop)
            return fail(lastErrorText("CreateEvent"));
        PipeSecurity security;
        if (!security.make())
            return fail(security.error);
        SECURITY_ATTRIBUTES attributes{sizeof attributes, &security.descriptor, FALSE};
        for (DWORD index = 0; index < CONTROL_PIPE_INSTANCES; ++index) {
            const HANDLE pipe = CreateNamedPipeW(
                name.c_str(), index == 0 ? CONTROL_PIPE_FIRST_OPEN_MODE : CONTROL_PIPE_OPEN_MODE,
                CONTROL_PIPE_MODE, CONTROL_PIPE_INSTANCES, CONTROL_ANSWER_MAX, CONTROL_LINE_MAX, 0,
                &attributes);
            if (pipe == INVALID_HANDLE_VALUE) {
                const DWORD why = GetLastError();
                // The name is another program's: Windows refuses a first instance of a name that
                // exists, and a pipe whose instances are all made is busy.
                if (index == 0 && (why == ERROR_ACCESS_DENIED || why == ERROR_PIPE_BUSY))
                    return taken(name);
                SetLastError(why);
                return fail(lastErrorText("CreateNamedPipe"));
            }
            auto instance = std::make_unique<PipeInstance>(pipe, _stop, _handlers, _published);
            if (!instance->start())
                return fail(lastErrorText("CreateEvent"));
            _instances.push_back(std::move(instance));
        }
        return true;
    }

    // Only the clients that follow are sent anything, and only a line that changed.
    void publish(const ControlState& state) override {
        _published->publish(state.toJson().toStdString() + "\n");
    }

private:
    static bool fail(const std::string& why) {
        printDiagnostic("Control interface not available: " + why);
        return false;
    }

    bool taken(const std::wstring& name) {
        const QString why = QStringLiteral("another program made the pipe %1 first, so orvane "
                                           "--status and --mode cannot reach this one")
                                .arg(QString::fromStdWString(name));
        printDiagnostic("Control interface taken: " + why.toStdString());
        if (_handlers->taken)
            _handlers->taken(why);
        return false;
    }

    std::shared_ptr<ControlHandlers> _handlers;
    std::shared_ptr<Published> _published = std::make_shared<Published>();
    HANDLE _stop;
    std::vector<std::unique_ptr<PipeInstance>> _instances;
};

} // namespace

std::unique_ptr<ControlServer> ControlServer::start(ControlHandlers handlers) {
    auto service = std::make_unique<PipeControlServer>(std::move(handlers));
    if (!service->open())
        return nullptr;
    return service;
}
