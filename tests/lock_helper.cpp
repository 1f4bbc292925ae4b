// SPDX-License-Identifier: GPL-3.0-or-later
// Takes locks for a test in a process of its own. Each line on stdin is a path (UTF-8, so that
// any path survives on every system): it lets go of the lock it holds, takes the lock at the
// path and prints "locked" or "refused". A line "-" only lets go and prints "released". The
// lock it holds last is held until its input ends.
#include "AppLock.h"

#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>

int main() {
    std::optional<AppLock> lock;
    std::string line;
    while (std::getline(std::cin, line)) {
        lock.reset();
        if (line == "-") {
            std::cout << "released" << std::endl;
            continue;
        }
        try {
            lock.emplace(QString::fromUtf8(line));
            std::cout << "locked" << std::endl;
        } catch (const std::runtime_error&) {
            std::cout << "refused" << std::endl;
        }
    }
    return 0;
}
