// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "HistoryChart.h"
#include "PlotFrame.h"

#include <QColor>
#include <QWidget>
#include <array>
#include <optional>

// The history drawn against time as two plots stacked on one time axis: temperatures above, with
// each unit's fail-safe threshold as a line, and fan speeds below. Each on its own scale, so no
// line has to be matched to one of two axes, and the thresholds stand only among the readings
// they are about. Behind both, the modes in force as bands, with a strip of their colour along
// the time axis; across both, the fail-safe's trips and resets and the device gone and back as
// marks. For the day, each mean with its minute's minimum to maximum as a faint band. An absent
// reading or a missing tick is a gap. Hovering a moment, or stepping through the moments with the
// arrow keys, shows its values. It draws the chart it is given and holds nothing else.
class HistoryPlot : public QWidget {
    Q_OBJECT

public:
    explicit HistoryPlot(QWidget* parent = nullptr);

    void setChart(HistoryChart chart);
    const HistoryChart& chart() const { return _chart; }
    // Each unit's temperature from which the fail-safe gives G mode, in unit order; none: no line.
    void setFailsafeThresholds(const std::array<std::optional<int>, HISTORY_UNITS>& celsius);

    // The moment shown with its values, or none.
    const HistoryMoment* hovered() const;
    QString hoveredText() const;
    // Where the plot of QUANTITY draws VALUE at TIME, in this widget's coordinates.
    QPointF pixelOf(HistoryQuantity quantity, qint64 time, double value) const;

    static QColor unitColor(int unit);
    // The band of MODE; invalid for an unknown mode, which has none.
    static QColor modeColor(HistoryMode mode);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    const PlotFrame& frameOf(HistoryQuantity quantity) const;
    void fitAxes();
    void layOut();
    void hover(std::optional<qint64> time);
    void paintLegend(QPainter& painter) const;
    void paintModes(QPainter& painter) const;
    void paintReadings(QPainter& painter, HistoryQuantity quantity) const;
    void paintThresholds(QPainter& painter) const;
    void paintMarks(QPainter& painter) const;
    void paintMarkLabels(QPainter& painter) const;
    void paintHover(QPainter& painter) const;

    HistoryChart _chart;
    std::array<std::optional<int>, HISTORY_UNITS> _thresholds{};
    PlotFrame _temperatures;
    PlotFrame _fans;
    std::optional<qint64> _hoverTime;
};
