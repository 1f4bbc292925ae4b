// SPDX-License-Identifier: GPL-3.0-or-later
#include "QPeriodic.h"

#include <QTimer>

// Wraps a repeating QTimer owned by the parent; the guarded pointer turns start and stop into
// no-ops once the parent has deleted the timer.
QPeriodic::QPeriodic(QObject* parent, int periodMs, std::function<void()> callback)
    : _timer(new QTimer(parent)) {
    _timer->setInterval(periodMs);
    _timer->setSingleShot(false);
    QObject::connect(_timer, &QTimer::timeout, _timer, std::move(callback));
}

void QPeriodic::start() {
    if (_timer)
        _timer->start();
}

void QPeriodic::stop() {
    if (_timer)
        _timer->stop();
}
