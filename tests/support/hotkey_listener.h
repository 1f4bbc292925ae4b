// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the hot-key suites of every platform share: a listener that counts its presses, and the
// stop race, which knows nothing of the platform.

#include "HotKey.h"
#include "diagnostic_capture.h"

#include <QString>
#include <QTest>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

inline constexpr int WAIT_MS = 10000;
inline const QString DIAGNOSTIC = QStringLiteral("Could not register hot key 128");

// A listener on the G key that counts its presses.
struct Listener {
    explicit Listener(int key = G_MODE_KEY) : hotKey(key, [this] { ++presses; }) {}
    bool startListening() {
        hotKey.start();
        return QTest::qWaitFor([this] { return hotKey.isListening() || hotKey.isFinished(); },
                               WAIT_MS) &&
               hotKey.isListening();
    }
    bool waitForPresses(int count) {
        return QTest::qWaitFor([&] { return presses.load() >= count; }, WAIT_MS);
    }
    std::atomic<int> presses{0};
    HotKey hotKey;
};

// Ends the test with a message when its scope is still not left after WAIT_MS: a destructor
// that waits for a listener whose stop was lost would otherwise block until the test times out.
class HangGuard {
public:
    explicit HangGuard(int round)
        : _watch([this, round] {
              std::unique_lock lock(_mutex);
              if (!_left.wait_for(lock, std::chrono::milliseconds(WAIT_MS),
                                  [this] { return _done; }))
                  qFatal("round %d: the listener did not end within %d ms", round, WAIT_MS);
          }) {}
    ~HangGuard() {
        {
            const std::lock_guard lock(_mutex);
            _done = true;
        }
        _left.notify_one();
        _watch.join();
    }
    HangGuard(const HangGuard&) = delete;
    HangGuard& operator=(const HangGuard&) = delete;

private:
    std::mutex _mutex;
    std::condition_variable _left;
    bool _done = false;
    std::thread _watch;
};

inline void stopIsNeverLostCases() {
    QTest::addColumn<QString>("when");
    QTest::addColumn<int>("rounds");
    QTest::newRow("right after start") << "afterStart" << 200;
    QTest::newRow("destroyed right after start") << "destroyAfterStart" << 200;
    QTest::newRow("before start") << "beforeStart" << 20;
    QTest::newRow("once listening") << "listening" << 20;
    QTest::newRow("destroyed while listening") << "destroyListening" << 20;
}

inline void checkStopIsNeverLost() {
    QFETCH(QString, when);
    QFETCH(int, rounds);
    const bool destroy = when.startsWith("destroy");
    LineCapture diagnostics;
    for (int round = 0; round < rounds; ++round) {
        auto listener = std::make_unique<Listener>();
        std::optional<HangGuard> guard;
        if (destroy)
            guard.emplace(round);
        if (when == "beforeStart")
            listener->hotKey.stop();
        listener->hotKey.start();
        // Lands the stop at varying points of the listener's start-up.
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(round);
        while (std::chrono::steady_clock::now() < until) {
        }
        if (when == "listening" || when == "destroyListening")
            QVERIFY(listener->startListening());
        if (destroy) {
            listener.reset(); // stops and waits
            continue;
        }
        if (when != "beforeStart")
            listener->hotKey.stop();
        QVERIFY2(listener->hotKey.wait(WAIT_MS), qPrintable(QString::number(round)));
    }
    // Each listener released the key before its end: the next one could always take it.
    QVERIFY(diagnostics.lines().isEmpty());
}
