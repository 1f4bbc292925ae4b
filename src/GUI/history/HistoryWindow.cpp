// SPDX-License-Identifier: GPL-3.0-or-later
#include "HistoryWindow.h"

#include "AppColors.h"
#include "HistoryView.h"

#include <QVBoxLayout>

// Wraps the history view in a styled top-level window that fills it edge to edge and deletes
// itself on closing, even when it has a parent.
HistoryWindow::HistoryWindow(const HistoryStore& store, QWidget* parent)
    : QWidget(parent, Qt::Window), _view(new HistoryView(store, this)) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Orvane history"));
    setStyleSheet(appStyleSheet());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_view);
}
