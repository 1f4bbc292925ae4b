// A console tool of known behaviour for the tool runner's tests:
//   status N   exits with N
//   oem        prints a line with non-ASCII letters in the OEM code page, as schtasks does on a
//              localized system, and exits with 1
//   input      reads its input to the end, as a tool waiting for an answer does, and exits with 3
//   hang       never ends
#include <cstdlib>
#include <cstring>
#include <windows.h>

int main(int argc, char** argv) {
    if (argc < 2)
        return 100;
    const char* mode = argv[1];
    if (std::strcmp(mode, "status") == 0 && argc > 2)
        return std::atoi(argv[2]);
    if (std::strcmp(mode, "oem") == 0) {
        const wchar_t text[] = L"FEHLER: Gr\u00f6\u00dfe \u00fcber 5 \u00b0C\r\n";
        char bytes[128];
        const int length = WideCharToMultiByte(CP_OEMCP, 0, text, -1, bytes,
                                               static_cast<int>(sizeof bytes), nullptr, nullptr);
        DWORD written = 0;
        if (length > 1)
            WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), bytes, static_cast<DWORD>(length - 1),
                      &written, nullptr);
        return 1;
    }
    if (std::strcmp(mode, "input") == 0) {
        char buffer[256];
        DWORD read = 0;
        while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, static_cast<DWORD>(sizeof buffer),
                        &read, nullptr) &&
               read > 0) {
        }
        return 3;
    }
    if (std::strcmp(mode, "hang") == 0)
        Sleep(INFINITE);
    return 100;
}
