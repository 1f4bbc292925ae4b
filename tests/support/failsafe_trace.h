// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A fail-safe trace, tick by tick, as the policy's and the window's fail-safe suites run it.

#include <QList>
#include <QString>
#include <optional>

// One tick of a trace: the monotonic time, the GPU and CPU readings (-1: no answer), and an
// optional action the suite takes just before the tick (each suite says which it knows).
struct Step {
    double t;
    int gpu;
    int cpu;
    QString before = {};
};
using Trace = QList<Step>;

inline std::optional<int> reading(int value) {
    return value < 0 ? std::nullopt : std::optional<int>(value);
}

// The same readings each second from FROM to TO.
inline Trace steady(double from, double to, int gpu, int cpu) {
    Trace trace;
    for (double t = from; t <= to; t += 1)
        trace.append({t, gpu, cpu});
    return trace;
}
