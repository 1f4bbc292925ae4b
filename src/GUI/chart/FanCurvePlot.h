// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "FanCurve.h"
#include "PlotFrame.h"

#include <QWidget>
#include <optional>
#include <vector>

// A fan curve drawn on a plot, temperature across and boost up, whose points the user edits:
// dragged with the mouse, added by a double-click, removed with Delete or the context menu, and
// with the keyboard picked with Page Up and Page Down and moved with the arrow keys (Shift: 5 at
// a time). Every edit keeps the curve's rules. Each finished change (a drag ended, a point added
// or removed, an arrow key released) is one curveEdited; a drag ended with Escape is undone.
// Also drawn: the unit's fail-safe threshold, from which the fail-safe gives G mode, and the
// operating point, and behind the curve, faint, where the fan has run of late. It edits the curve
// it is given and holds nothing else.
class FanCurvePlot : public QWidget {
    Q_OBJECT

public:
    explicit FanCurvePlot(QWidget* parent = nullptr);

    // Replaces the curve, ending any edit under way; not a change of the user's.
    void setCurve(const FanCurve& curve);
    const FanCurve& curve() const { return _curve; }
    // The temperature from which the fail-safe gives G mode; none: not drawn.
    void setFailsafeThreshold(std::optional<int> celsius);
    // Where the fan runs: the unit's temperature and the boost in force; none: not drawn.
    void setOperatingPoint(std::optional<int> temperature, std::optional<int> boost);
    // Where the fan has run of late, (temperature, boost in force), as a cloud; empty: none.
    void setCloud(std::vector<FanCurve::Point> points);
    const std::vector<FanCurve::Point>& cloud() const { return _cloud; }

    // The point the keyboard edits, or -1.
    int selectedPoint() const { return _selected; }
    // Where a point of the curve is drawn, in this widget's coordinates.
    QPoint pixelOf(FanCurve::Point point) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void curveEdited(const FanCurve& curve);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    enum class Edit { None, Drag, Keys };

    // The point drawn within reach of PIXEL, or -1.
    int _pointAt(QPointF pixel) const;
    // The whole values at PIXEL, the temperature held to the plot's range.
    FanCurve::Point _valueAt(QPointF pixel) const;
    void _select(int index);
    void _beginEdit(Edit edit);
    // Ends the edit; a curve that changed is told once.
    void _finishEdit();
    void _cancelEdit();
    void _add(FanCurve::Point point);
    void _remove(int index);
    // The temperature range: the usual laptop range, widened to hold the curve and threshold.
    void _fitAxes();
    void _describe();

    PlotFrame _frame;
    FanCurve _curve = FanCurve::defaultCurve();
    FanCurve _beforeEdit = FanCurve::defaultCurve();
    Edit _edit = Edit::None;
    int _selected = -1;
    std::optional<int> _threshold;
    std::optional<int> _operatingTemperature;
    std::optional<int> _operatingBoost;
    std::vector<FanCurve::Point> _cloud;
};
