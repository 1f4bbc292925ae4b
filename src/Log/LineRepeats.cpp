// SPDX-License-Identifier: GPL-3.0-or-later
#include "LineRepeats.h"

#include <algorithm>

// Decides which lines are to be written now, from the short list of lines seen lately. Each call
// first ends the intervals that are over, then passes, counts or starts to follow the new line. No
// timer runs, so a count waits for the next call.
std::vector<std::string> LineRepeats::admit(std::string_view line, Clock::time_point now) {
    std::vector<std::string> lines;
    for (auto followed = _followed.begin(); followed != _followed.end();) {
        if (now - followed->since < INTERVAL) {
            ++followed;
            continue;
        }
        if (followed->repeats > 0)
            lines.push_back(countLine(*followed));
        followed = _followed.erase(followed);
    }
    const auto same =
        std::find_if(_followed.begin(), _followed.end(),
                     [line](const Followed& followed) { return followed.line == line; });
    if (same != _followed.end()) {
        // With BURST at 3, the first line sets written to 1, two repeats raise it to 3, and the
        // fourth is counted. since stays as it was, so repeats cannot prolong the interval.
        if (same->written == BURST) {
            ++same->repeats;
            return lines;
        }
        ++same->written;
        lines.emplace_back(line);
        return lines;
    }
    if (_followed.size() == FOLLOWED) {
        if (_followed.front().repeats > 0)
            lines.push_back(countLine(_followed.front()));
        _followed.erase(_followed.begin());
    }
    _followed.push_back({std::string(line), now});
    lines.emplace_back(line);
    return lines;
}

std::string LineRepeats::countLine(const Followed& followed) {
    return "Repeated " + std::to_string(followed.repeats) +
           (followed.repeats == 1 ? " more time within " : " more times within ") +
           std::to_string(INTERVAL.count()) + " s: " + followed.line;
}
