// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProcessEnd.h"

#include <QCoreApplication>
#include <QString>
#include <QThread>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <thread>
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

std::function<void()>& waylandLossHandler() {
    static std::function<void()> handler;
    return handler;
}

QtMessageHandler& previousMessageHandler() {
    static QtMessageHandler previous = nullptr;
    return previous;
}

// The texts with which Qt's Wayland client announces that it ends the process.
bool announcesWaylandLoss(QtMsgType type, const QString& message) {
    return type == QtWarningMsg && message.startsWith(QLatin1String("The Wayland connection "));
}

// On the GUI thread, once.
void runWaylandLossHandler() {
    if (const auto handler = std::exchange(waylandLossHandler(), {}))
        handler();
}

void watchMessages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    previousMessageHandler()(type, context, message);
    QCoreApplication* app = QCoreApplication::instance();
    if (!announcesWaylandLoss(type, message) || !app)
        return;
    if (QThread::currentThread() == app->thread()) {
        runWaylandLossHandler();
        return;
    }
    // Qt's Wayland event thread: the handler is the GUI thread's to run. This thread holds the
    // process until the handler has ended it, and returns to Qt's ending only should the GUI
    // thread not get to it.
    QMetaObject::invokeMethod(app, runWaylandLossHandler, Qt::QueuedConnection);
    std::this_thread::sleep_for(std::chrono::seconds(10));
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

void onWaylandConnectionLoss(std::function<void()> handler) {
    waylandLossHandler() = std::move(handler);
    // Installed once; Qt gives its own default handler back as the previous one.
    if (!previousMessageHandler())
        previousMessageHandler() = qInstallMessageHandler(watchMessages);
}
