// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "FanCurve.h"

#include <QWidget>
#include <optional>
#include <vector>

class FanCurvePlot;

// The curve editor of one fan: the plot whose points the user edits, and a button for each
// starting curve ("Quiet", "Balanced", "Cool"). It edits the curve it is given and tells each
// finished change once, with the whole new curve: a drag ended, a point added or removed, an
// arrow key released, a starting curve picked. Whether and when the curve is applied is the
// caller's.
class FanCurveEditor : public QWidget {
    Q_OBJECT

public:
    explicit FanCurveEditor(QWidget* parent = nullptr);

    // Shows CURVE; not a change of the user's, so nothing is told.
    void setCurve(const FanCurve& curve);
    const FanCurve& curve() const;
    // The unit's fail-safe threshold, drawn as "G mode from here"; none: not drawn.
    void setFailsafeThreshold(std::optional<int> celsius);
    // The unit's temperature and the boost in force, drawn on the plot; none: not drawn.
    void setOperatingPoint(std::optional<int> temperature, std::optional<int> boost);
    // Where the fan has run of late, (temperature, boost in force), drawn faint behind the curve.
    void setCloud(std::vector<FanCurve::Point> points);

    FanCurvePlot* plot() const { return _plot; }

signals:
    void curveEdited(const FanCurve& curve);

private:
    FanCurvePlot* _plot;
};
