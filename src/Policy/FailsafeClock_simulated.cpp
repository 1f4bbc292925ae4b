// SPDX-License-Identifier: GPL-3.0-or-later
#include "Diagnostics.h"
#include "FailsafeClock.h"

#include <QByteArray>
#include <string>

namespace {

const char* const RATE_VARIABLE = "ORVANE_FAILSAFE_CLOCK_RATE";
constexpr int MAX_RATE = 1000;

// How many times as fast the fail-safe's clock runs: 1 unless the variable holds a whole number
// from 1 to MAX_RATE. Anything else keeps the system's pace and is told.
int failsafeClockRate() {
    const QByteArray value = qgetenv(RATE_VARIABLE);
    if (value.isEmpty())
        return 1;
    bool ok = false;
    const int rate = value.toInt(&ok);
    if (!ok || rate < 1 || rate > MAX_RATE) {
        printDiagnostic(std::string(RATE_VARIABLE) + '=' + value.toStdString() +
                        " is not a whole number from 1 to " + std::to_string(MAX_RATE) +
                        ": the fail-safe keeps the system's clock");
        return 1;
    }
    if (rate > 1)
        printDiagnostic("The fail-safe's clock runs " + std::to_string(rate) + " times as fast (" +
                        RATE_VARIABLE + ")");
    return rate;
}

} // namespace

// Development and test builds: the tests of the real program see a trip and a reset in seconds
// rather than in a minute. Only the delays speed up; the wall time shown to the user stays the
// system's. Read at the first tick, so that a line about it follows the start-up's own.
FailsafeInstant programClock() {
    static const int rate = failsafeClockRate();
    static const FailsafeInstant start = systemClock();
    FailsafeInstant now = systemClock();
    now.monotonic = start.monotonic + (now.monotonic - start.monotonic) * rate;
    return now;
}
