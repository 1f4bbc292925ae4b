// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QString>
#include <functional>
#include <optional>

class QFontMetrics;
class QPainter;

// One axis of a plot: its range, where grid lines and labels fall, and how a value reads.
struct PlotAxis {
    double min;
    double max;
    double step;   // a grid line and a label at the first and every step after it
    QString title; // drawn beside the axis, e.g. "Temperature (°C)"
    // The label at a grid line; the whole number when not given.
    std::function<QString(double)> label = {};
    // The first grid line, when not min: a time axis puts its lines on round clock times.
    std::optional<double> firstGrid = {};
};

// Two value ranges mapped onto a widget's rectangle, and the frame drawn for them: background,
// grid, tick labels and axis titles. A chart lays it out in its widget, paints it, and draws its
// own content on it through the mapping; the frame holds no data of its own.
class PlotFrame {
public:
    PlotFrame(PlotAxis x, PlotAxis y);

    // Places the plot in BOUNDS, with room around it for labels in METRICS' font, and at least
    // LEFT pixels left of the area: plots stacked on one time axis line up so.
    void layOut(const QRect& bounds, const QFontMetrics& metrics, int left = 0);
    // The room the y axis' title and labels take left of the area.
    int leftRoom(const QFontMetrics& metrics) const;
    // New ranges; lay the frame out again before it is painted.
    void setAxes(PlotAxis x, PlotAxis y);

    const PlotAxis& x() const { return _x; }
    const PlotAxis& y() const { return _y; }
    // Where values are drawn: the rectangle inside the axes.
    QRectF area() const { return _area; }
    QPointF toPixel(QPointF value) const;
    // The values at PIXEL, also outside the area (then outside the ranges).
    QPointF toValue(QPointF pixel) const;

    void paint(QPainter& painter) const;

private:
    PlotAxis _x;
    PlotAxis _y;
    QRect _bounds;
    QRectF _area;
    int _textHeight = 0;
};
