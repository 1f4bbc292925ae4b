// SPDX-License-Identifier: GPL-3.0-or-later
#include "FanCurveWindow.h"

#include "AppColors.h"
#include "FanCurveEditor.h"

#include <QCheckBox>
#include <QSignalBlocker>
#include <QVBoxLayout>

FanCurveWindow::FanCurveWindow(const QString& unit, QWidget* parent)
    : QWidget(parent, Qt::Window),
      _follows(new QCheckBox(QStringLiteral("The fan follows this curve in Custom"))),
      _editor(new FanCurveEditor(this)) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("%1 fan curve").arg(unit));
    setStyleSheet(appStyleSheet());
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(_follows);
    layout->addWidget(_editor);
    connect(_follows, &QCheckBox::toggled, this, &FanCurveWindow::followsToggled);
    connect(_editor, &FanCurveEditor::curveEdited, this, &FanCurveWindow::curveEdited);
}

void FanCurveWindow::showFollows(bool follows) {
    const QSignalBlocker quiet(_follows);
    _follows->setChecked(follows);
}
