// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

class HistoryStore;
class HistoryView;

// The history view as a window of its own, "Orvane history", in the program's dark theme. Made
// when the user opens it and deleted when closed, so that it costs nothing the rest of the time;
// hold it by QPointer.
class HistoryWindow : public QWidget {
    Q_OBJECT

public:
    explicit HistoryWindow(const HistoryStore& store, QWidget* parent = nullptr);

    HistoryView* view() const { return _view; }

private:
    HistoryView* _view;
};
