// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "FanCurve.h"

#include <QWidget>

class FanCurveEditor;
class QCheckBox;

// One fan's curve as a window of its own, "UNIT fan curve": whether the fan follows it in Custom,
// and the editor. Made when the user opens it from the unit's panel and deleted when closed, so
// that it costs nothing the rest of the time; hold it by QPointer. It shows what it is given and
// tells what the user changed; the curve and what the fan follows live in the policy.
class FanCurveWindow : public QWidget {
    Q_OBJECT

public:
    FanCurveWindow(const QString& unit, QWidget* parent);

    FanCurveEditor* editor() const { return _editor; }
    // Shows whether the fan follows its curve; not a change of the user's.
    void showFollows(bool follows);

signals:
    // The user's choice: the fan follows the curve, or its slider again.
    void followsToggled(bool follows);
    // The user's finished change of the curve, which the fan follows from then on.
    void curveEdited(const FanCurve& curve);

private:
    QCheckBox* _follows;
    FanCurveEditor* _editor;
};
