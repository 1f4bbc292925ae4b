// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLabel>

// A label whose text the mouse can select. Such a label lays its text out again at its first
// paint after each resize and, from inside that paint, asks for another one: at the window's
// start, a second drawing right after the first. Laid out on the resize itself, the text is
// ready when the first frame is drawn.
class SelectableLabel : public QLabel {
public:
    explicit SelectableLabel(const QString& text, QWidget* parent = nullptr);

protected:
    void resizeEvent(QResizeEvent* event) override;
};
