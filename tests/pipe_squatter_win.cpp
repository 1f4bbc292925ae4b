// SPDX-License-Identifier: GPL-3.0-or-later
// Stands for a program of the user that made the running program's pipe first:
//   pipe_squatter NAME   makes the pipe NAME (one instance, the system's default access),
// prints "ready", then for each client prints "asked" once it has read a byte and answers "ok",
// as the program would; it runs until it is killed.
#include <cstdio>
#include <string>
#include <windows.h>

int wmain(int argc, wchar_t** argv) {
    if (argc != 2)
        return 2;
    const HANDLE pipe = CreateNamedPipeW(argv[1], PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT, 1,
                                         1024, 1024, 0, nullptr);
    if (pipe == INVALID_HANDLE_VALUE)
        return 1;
    std::puts("ready");
    std::fflush(stdout);
    for (;;) {
        if (!ConnectNamedPipe(pipe, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED)
            continue;
        char byte = 0;
        DWORD count = 0;
        if (ReadFile(pipe, &byte, 1, &count, nullptr) && count == 1) {
            std::puts("asked");
            std::fflush(stdout);
            const std::string answer = "ok\n";
            WriteFile(pipe, answer.data(), static_cast<DWORD>(answer.size()), &count, nullptr);
            FlushFileBuffers(pipe);
        }
        DisconnectNamedPipe(pipe);
    }
}
