// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Repeats of a line in the log: the first BURST within INTERVAL are written, as any run prints
// a few alike (the start's Balanced and the exit's), those after them within that interval are
// only counted, and the count is written as one line once the interval is over, with the next
// line logged. So a flood of one request (another program that sets a mode ten thousand times)
// costs a few lines and a count per interval, and cannot push the rest of the log, the
// fail-safe's lines among it, out of the file by its rotation.
class LineRepeats {
public:
    using Clock = std::chrono::system_clock;
    static constexpr std::chrono::seconds INTERVAL{10};
    static constexpr std::uint64_t BURST = 3;
    // Distinct lines followed at once; a new one beyond them ends the oldest one's interval.
    static constexpr std::size_t FOLLOWED = 32;

    // The lines to write for line, logged at now, in order: the counts of the lines whose
    // interval is over, then line itself unless it repeats one within its interval.
    std::vector<std::string> admit(std::string_view line, Clock::time_point now);

private:
    struct Followed {
        std::string line;
        Clock::time_point since;
        std::uint64_t written = 1;
        std::uint64_t repeats = 0; // counted, not written
    };
    static std::string countLine(const Followed& followed);

    std::vector<Followed> _followed; // oldest first
};
