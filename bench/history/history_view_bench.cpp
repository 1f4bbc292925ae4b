// SPDX-License-Identifier: GPL-3.0-or-later
// The history view's costs on a full day at one tick a second, on the offscreen platform unless
// another is asked for: for each span, a tick's refresh (the store read, the chart fitted) and a
// paint of the whole chart; and the resident size that opening the window adds to a program that
// already shows a window of Qt's widgets in the same style, and what closing it gives back. Each
// time is the median of several rounds; nothing is asserted.
#include "AppColors.h"
#include "HistoryPlot.h"
#include "HistoryStore.h"
#include "HistoryView.h"
#include "HistoryWindow.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr qint64 T0 = 1'799'020'800'000; // 2027-01-04 00:00:00 UTC
constexpr int DAY_TICKS = 24 * 60 * 60;
constexpr int ROUNDS = 15;

// Readings that move as a game's would, every value present, a mode change every 10 minutes.
HistorySample sampleAt(int tick) {
    const HistoryMode mode = tick / 600 % 2 ? HistoryMode::Custom : HistoryMode::Balanced;
    HistorySample sample{T0 + qint64(tick) * 1000, {}, mode, {40, 60}};
    sample.units = {HistoryReading{60 + tick % 30, 3000 + tick % 1000},
                    HistoryReading{50 + tick % 40, 2500 + tick % 900}};
    return sample;
}

double medianMicroseconds(const std::function<void()>& work) {
    std::vector<double> times;
    for (int round = 0; round < ROUNDS; ++round) {
        QElapsedTimer timer;
        timer.start();
        work();
        times.push_back(double(timer.nsecsElapsed()) / 1000);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// VmRSS in kB, or -1 where /proc does not tell it.
long residentKb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').front().toLong();
    return -1;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    HistoryStore store;
    for (int tick = 0; tick < DAY_TICKS; ++tick)
        store.record(sampleAt(tick));
    const qint64 now = T0 + qint64(DAY_TICKS) * 1000;

    // What the program's own window has already paid for: Qt's widgets, the style, the fonts.
    QWidget main;
    main.setStyleSheet(appStyleSheet());
    auto* combo = new QComboBox(&main);
    combo->addItems({QStringLiteral("Balanced"), QStringLiteral("G mode")});
    main.resize(400, 300);
    main.show();
    app.processEvents();

    const auto open = [&] {
        auto* window = new HistoryWindow(store);
        window->view()->setClock([now] { return now; });
        window->resize(900, 560);
        window->show();
        app.processEvents();
        return QPointer<HistoryWindow>(window);
    };
    const auto close = [&](QPointer<HistoryWindow>& window) {
        window->close();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        app.processEvents();
        return window.isNull();
    };

    const long before = residentKb();
    QPointer<HistoryWindow> window = open();
    HistoryPlot* plot = window->view()->plot();
    QImage image(plot->size(), QImage::Format_ARGB32_Premultiplied);
    for (HistorySpan span : HISTORY_SPANS) {
        window->view()->setSpan(span);
        const double refresh = medianMicroseconds([&] { window->view()->refresh(); });
        const double paint = medianMicroseconds([&] {
            QPainter painter(&image);
            plot->render(&painter);
        });
        std::printf("%-11s refresh %7.0f us, paint %7.0f us\n",
                    qPrintable(historySpanName(span) + ':'), refresh, paint);
    }
    const long opened = residentKb();
    const bool deleted = close(window);
    const long closed = residentKb();
    for (int round = 0; round < 10; ++round) {
        QPointer<HistoryWindow> again = open();
        close(again);
    }
    std::printf("resident: %ld kB, window open %+ld kB, closed (%s) %+ld kB, "
                "after 10 more openings %+ld kB\n",
                before, opened - before, deleted ? "deleted" : "KEPT", closed - before,
                residentKb() - before);
    return 0;
}
