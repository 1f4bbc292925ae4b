// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFont>
#include <QPixmap>
#include <optional>
#include <utility>

class QPainter;

// The 16x16 tray image: two temperatures one above the other, each coloured by its own band,
// on a transparent background.
class QGaugeTrayIcon : public QPixmap {
public:
    using Limits = std::pair<int, int>; // (where YELLOW begins, where RED begins)

    // Limits for the top line first, then for the bottom line; none: always GREEN.
    explicit QGaugeTrayIcon(
        std::optional<std::pair<Limits, Limits>> tempColorLimits = std::nullopt);

    // Redraws the whole image with (top, bottom); an absent value is drawn as a grey "--".
    void update(std::pair<std::optional<int>, std::optional<int>> temps);

    // The font of the digits: the largest pixel size at which two lines of them, and three
    // digits on a line, fit the image whole.
    const QFont& digitFont() const { return _digitFont; }

private:
    void _drawVal(QPainter& painter, int y, std::optional<int> value, std::optional<Limits> limits);

    static constexpr std::pair<int, int> _SIZE{16, 16};
    std::optional<std::pair<Limits, Limits>> _tempColorLimits;
    QFont _digitFont;
};
