// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <optional>
#include <utility>
#include <vector>

// A fan's boost by temperature: 2 to 8 points, temperatures strictly increasing and boosts never
// decreasing, linear between points and flat beyond the ends. Every FanCurve keeps these rules:
// the only ways to make one check them.
class FanCurve {
public:
    struct Point {
        int temperature; // whole °C
        int boost;       // whole percent, as the boost slider's
        bool operator==(const Point&) const = default;
    };

    static constexpr int MIN_POINTS = 2;
    static constexpr int MAX_POINTS = 8;
    static constexpr int MIN_BOOST = 0;
    static constexpr int MAX_BOOST = 120;
    // Wider than any sensor of such a laptop reports, so that no real curve is refused.
    static constexpr int MIN_TEMPERATURE = 0;
    static constexpr int MAX_TEMPERATURE = 150;

    // The curve through POINTS, or nothing, with REASON (when given) naming the first rule broken.
    static std::optional<FanCurve> fromPoints(std::vector<Point> points, QString* reason = nullptr);
    // The curve written as text() writes it, "40:20,60:40,75:80,85:120": nothing else, no spaces
    // or signs. Nothing when TEXT is not such a curve, with REASON (when given) saying why.
    static std::optional<FanCurve> parse(const QString& text, QString* reason = nullptr);

    // The curve a fan starts with until the user shapes one: the "Balanced" starting curve.
    static FanCurve defaultCurve();

    const std::vector<Point>& points() const { return _points; }
    // The boost the curve asks for at TEMPERATURE, rounded half up: the nearer whole percent, and
    // on a tie the one that cools more.
    int boostAt(int temperature) const;
    QString text() const;

    // The curve with its point INDEX moved as close to TO as the rules let it: between its
    // neighbours' temperatures and boosts, and within the ranges.
    FanCurve withPointMoved(int index, Point to) const;
    // The curve with a point at POINT's temperature, its boost held between its neighbours';
    // nothing when the curve is full, or the temperature is outside the range or has a point
    // already.
    std::optional<FanCurve> withPointAdded(Point point) const;
    // The curve without its point INDEX; nothing when that would leave too few.
    std::optional<FanCurve> withPointRemoved(int index) const;

    bool operator==(const FanCurve&) const = default;

private:
    explicit FanCurve(std::vector<Point> points) : _points(std::move(points)) {}
    std::vector<Point> _points;
};

// A curve offered to start from, with the name the user picks it by.
struct StartingCurve {
    QString name;
    FanCurve curve;
};
// "Quiet", "Balanced" and "Cool", in that order.
const std::vector<StartingCurve>& startingCurves();
