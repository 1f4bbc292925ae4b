// Takes the lock at argv[1] once it reads a line on stdin, prints "locked" or "refused", and holds
// a lock it got until its input ends.
#include "AppLock.h"

#include <iostream>
#include <stdexcept>
#include <string>

int main(int argc, char* argv[]) {
    if (argc != 2)
        return 2;
    std::string line;
    if (!std::getline(std::cin, line))
        return 2;
    try {
        const AppLock lock(QString::fromLocal8Bit(argv[1]));
        std::cout << "locked" << std::endl;
        while (std::getline(std::cin, line)) {
        }
        return 0;
    } catch (const std::runtime_error&) {
        std::cout << "refused" << std::endl;
        return 1;
    }
}
