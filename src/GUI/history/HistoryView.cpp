// SPDX-License-Identifier: GPL-3.0-or-later
#include "HistoryView.h"

#include "HistoryPlot.h"

#include <QComboBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <utility>

// Ties a choice of time span to a plot of the store's history. The choices are filled in before
// the change signal is connected, so filling them reads nothing, and one explicit refresh() then
// draws the first chart. From there a new span, a new clock and the owner's calls all pass through
// refresh(), which builds a whole new chart from store, span and clock.
HistoryView::HistoryView(const HistoryStore& store, QWidget* parent)
    : QWidget(parent), _store(store), _clock(&QDateTime::currentMSecsSinceEpoch),
      _spans(new QComboBox(this)), _plot(new HistoryPlot(this)) {
    for (HistorySpan span : HISTORY_SPANS)
        _spans->addItem(QStringLiteral("Last ") + historySpanName(span), int(span));
    _spans->setAccessibleName(QStringLiteral("Time span"));
    auto* label = new QLabel(QStringLiteral("&Show:"), this);
    label->setBuddy(_spans);

    auto* choice = new QHBoxLayout;
    choice->addWidget(label);
    choice->addWidget(_spans);
    choice->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(choice);
    layout->addWidget(_plot, 1);
    setTabOrder(_spans, _plot);

    connect(_spans, &QComboBox::currentIndexChanged, this, &HistoryView::refresh);
    refresh();
}

void HistoryView::setClock(std::function<qint64()> clock) {
    _clock = std::move(clock);
    refresh();
}

void HistoryView::setFailsafeThresholds(
    const std::array<std::optional<int>, HISTORY_UNITS>& celsius) {
    _plot->setFailsafeThresholds(celsius);
}

HistorySpan HistoryView::span() const {
    return HistorySpan(_spans->currentData().toInt());
}

void HistoryView::setSpan(HistorySpan span) {
    // A different span reaches refresh() through the combo box's signal; choosing the current one
    // again reads nothing.
    _spans->setCurrentIndex(_spans->findData(int(span)));
}

void HistoryView::refresh() {
    _plot->setChart(HistoryChart(_store, span(), _clock()));
}
