// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProcessEnd.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <utility>
#include <vector>

namespace {

std::vector<std::function<void()>>& steps() {
    static std::vector<std::function<void()>> list;
    return list;
}

std::function<void(int)>& replacementEnding() {
    static std::function<void(int)> replacement;
    return replacement;
}

std::function<void()>& exitCallHandler() {
    static std::function<void()> handler;
    return handler;
}

void runExitCallHandler() {
    if (const auto handler = std::exchange(exitCallHandler(), {}))
        handler();
}

bool& runningSteps() {
    static bool running = false;
    return running;
}

} // namespace

void addProcessEndStep(std::function<void()> step) {
    steps().push_back(std::move(step));
}

void endProcess(int status) {
    // Taken out first, so a step that ends the process again does not run twice.
    const auto pending = std::exchange(steps(), {});
    runningSteps() = true;
    for (const auto& step : pending) {
        try {
            step();
        } catch (const std::exception& error) {
            std::cerr << "Process end step failed: " << error.what() << std::endl;
        } catch (...) {
            std::cerr << "Process end step failed" << std::endl;
        }
    }
    runningSteps() = false;
    std::cout.flush();
    std::fflush(nullptr);
    if (const auto replacement = replacementEnding()) {
        replacement(status);
        std::cerr << "The replaced process ending returned" << std::endl;
        std::abort();
    }
    std::_Exit(status);
}

bool processEnding() {
    return runningSteps();
}

void setProcessEndForTesting(std::function<void(int)> replacement) {
    replacementEnding() = std::move(replacement);
}

void onExitCall(std::function<void()> handler) {
    exitCallHandler() = std::move(handler);
    // Registered at the first call, so it runs before everything destroyed at exit that was
    // made before it.
    static const bool registered = std::atexit(runExitCallHandler) == 0;
    if (!registered)
        std::cerr << "Could not watch for the process ending through exit()" << std::endl;
}
