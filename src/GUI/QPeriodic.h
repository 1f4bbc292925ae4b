// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPointer>
#include <functional>

class QObject;
class QTimer;

// A repeating timer that calls one callback every period on the parent's thread. Made
// stopped; the timer belongs to the parent.
class QPeriodic {
public:
    QPeriodic(QObject* parent, int periodMs, std::function<void()> callback);

    void start();
    void stop();

private:
    QPointer<QTimer> _timer;
};
