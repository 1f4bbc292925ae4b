// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "HistoryChart.h"

#include <QWidget>
#include <array>
#include <functional>
#include <optional>

class HistoryPlot;
class HistoryStore;
class QComboBox;

// The history of the store it is given, for the span the user picks ("10 minutes", "30 minutes",
// "24 hours"; the last 10 minutes at first), ending now. It reads the store when made, when the
// span changes and at each refresh(), which its owner calls once a tick while it is shown; the
// store must outlive it.
class HistoryView : public QWidget {
    Q_OBJECT

public:
    explicit HistoryView(const HistoryStore& store, QWidget* parent = nullptr);

    // Where "now" comes from: the wall clock in milliseconds since the epoch, unless replaced.
    void setClock(std::function<qint64()> clock);
    // Each unit's fail-safe threshold, in unit order; none: no line for that unit.
    void setFailsafeThresholds(const std::array<std::optional<int>, HISTORY_UNITS>& celsius);

    HistorySpan span() const;
    void setSpan(HistorySpan span);

    HistoryPlot* plot() const { return _plot; }

public slots:
    // Reads the store again: the chart moves on to now.
    void refresh();

private:
    const HistoryStore& _store;
    std::function<qint64()> _clock;
    QComboBox* _spans;
    HistoryPlot* _plot;
};
