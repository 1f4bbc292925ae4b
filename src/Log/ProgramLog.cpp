// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProgramLog.h"

#include "Diagnostics.h"
#include "LineRepeats.h"
#include "LogFile.h"

#include <exception>
#include <memory>
#include <mutex>

namespace {

// Lines come from the hot-key thread too; the file takes them one at a time.
class LogCopy {
public:
    explicit LogCopy(std::unique_ptr<LogFile> file) : _file(std::move(file)) {}

    void write(std::string_view line) {
        std::string problem;
        {
            std::lock_guard lock(_mutex);
            if (!_file)
                return;
            try {
                for (const std::string& written : _repeats.admit(line, LineRepeats::Clock::now()))
                    _file->append(written);
                return;
            } catch (const std::exception& error) {
                problem = error.what();
                _file.reset();
            }
        }
        // Outside the lock: the line comes back here, and finds no file.
        printDiagnostic("The log file failed, lines go to stdout only from now on: " + problem);
    }

private:
    std::mutex _mutex;
    std::unique_ptr<LogFile> _file;
    LineRepeats _repeats;
};

} // namespace

std::optional<std::string> startProgramLog() {
    failWritesPastTheSizeLimit();
    std::unique_ptr<LogFile> file;
    try {
        file = std::make_unique<LogFile>(logFolder());
    } catch (const std::exception& error) {
        return std::string("No log file, lines go to stdout only: ") + error.what();
    }
    auto copy = std::make_shared<LogCopy>(std::move(file));
    setDiagnosticLog([copy](std::string_view line) { copy->write(line); });
    return std::nullopt;
}
