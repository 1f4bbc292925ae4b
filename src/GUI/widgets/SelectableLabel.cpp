// SPDX-License-Identifier: GPL-3.0-or-later
#include "SelectableLabel.h"

SelectableLabel::SelectableLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setTextInteractionFlags(Qt::TextSelectableByMouse);
}

void SelectableLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    // Measuring the text lays it out for the new size.
    heightForWidth(width());
}
