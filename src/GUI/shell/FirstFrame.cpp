// SPDX-License-Identifier: GPL-3.0-or-later
#include "FirstFrame.h"

#include <QEvent>
#include <QMetaObject>
#include <QTimer>
#include <QWidget>
#include <utility>

namespace {

// Watches the window's paint events; goes with the window, or once it has run.
class FirstFrameWatch final : public QObject {
public:
    FirstFrameWatch(QWidget& window, std::function<void()> then)
        : QObject(&window), _then(std::move(then)) {
        window.installEventFilter(this);
        QTimer::singleShot(FIRST_FRAME_WAIT_MS, this, &FirstFrameWatch::run);
    }

    bool eventFilter(QObject*, QEvent* event) override {
        // The frame is flushed to the screen right after the paint events of the same pass;
        // a queued call comes after that.
        if (event->type() == QEvent::Paint)
            QMetaObject::invokeMethod(this, &FirstFrameWatch::run, Qt::QueuedConnection);
        return false;
    }

private:
    void run() {
        if (!_then)
            return;
        const std::function<void()> then = std::exchange(_then, {});
        deleteLater();
        then();
    }

    std::function<void()> _then;
};

} // namespace

void afterFirstFrame(QWidget& window, std::function<void()> then) {
    new FirstFrameWatch(window, std::move(then));
}
