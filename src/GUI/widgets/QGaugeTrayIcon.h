// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "AppColors.h"

#include <QFont>
#include <QPixmap>
#include <QString>
#include <map>
#include <memory>
#include <optional>
#include <utility>

class QPainter;

// The tray image: two temperatures one above the other, each coloured by its own band, on a
// transparent background. The object is the 16x16 image; the same drawing at any other size is
// made on request, with the 16 px layout scaled, so a tray host that asks for 24 or 32 pixels
// gets sharp digits instead of an enlarged picture.
class QGaugeTrayIcon : public QPixmap {
public:
    using Limits = std::pair<int, int>; // (where YELLOW begins, where RED begins)

    // Limits for the top line first, then for the bottom line; none: always GREEN.
    explicit QGaugeTrayIcon(
        std::optional<std::pair<Limits, Limits>> tempColorLimits = std::nullopt);

    // Shows (top, bottom); an absent value is drawn as a grey "--". The image is redrawn only
    // when a line's text or colour changes: true when it was.
    bool update(std::pair<std::optional<int>, std::optional<int>> temps);

    // What the last update shows, drawn at side x side pixels (transparent before any update).
    QPixmap drawn(int side) const;

    // The font of the digits at side x side pixels: the largest pixel size at which two lines of
    // them, and three digits on a line, fit the image whole. Measured once per size.
    QFont digitFont(int side = _SIZE.first) const;

private:
    struct Line {
        QString text;
        Colors color;
        bool wide; // three digits, started left of the edge
        bool operator==(const Line&) const = default;
    };
    using Lines = std::pair<Line, Line>;

    Line _line(std::optional<int> value, std::optional<Limits> limits) const;
    void _paint(QPixmap& image, int side) const;

    static constexpr std::pair<int, int> _SIZE{16, 16};
    std::optional<std::pair<Limits, Limits>> _tempColorLimits;
    std::optional<Lines> _lines;                              // none before the first update
    std::pair<std::optional<int>, std::optional<int>> _temps; // what _lines show
    // Shared by the copies that tray icons keep of this image.
    std::shared_ptr<std::map<int, QFont>> _fonts = std::make_shared<std::map<int, QFont>>();
};
