#include "QGaugeTrayIcon.h"

#include "AppColors.h"

#include <QColor>
#include <QFont>
#include <QPainter>

namespace {

QColor paletteColor(Colors color) {
    const auto [r, g, b] = rgb(color);
    return QColor(r, g, b, 255);
}

} // namespace

QGaugeTrayIcon::QGaugeTrayIcon(std::optional<std::pair<Limits, Limits>> tempColorLimits)
    : QPixmap(_SIZE.first, _SIZE.second), _tempColorLimits(tempColorLimits) {
    fill(Qt::transparent);
}

void QGaugeTrayIcon::update(std::pair<std::optional<int>, std::optional<int>> temps) {
    fill(Qt::transparent);
    QPainter painter(this);
    QFont font;
    // Consolas is asked for by name; the fall-backs keep the digits monospaced where it is
    // missing, instead of leaving the choice to whatever the platform matches first.
    font.setFamilies({QStringLiteral("Consolas"), QStringLiteral("DejaVu Sans Mono"),
                      QStringLiteral("monospace")});
    font.setPointSize(_SIZE.second / 2);
    painter.setFont(font);
    const auto limit = [this](bool top) -> std::optional<Limits> {
        if (!_tempColorLimits)
            return std::nullopt;
        return top ? _tempColorLimits->first : _tempColorLimits->second;
    };
    _drawVal(painter, _SIZE.second / 2 - 1, temps.first, limit(true));
    _drawVal(painter, _SIZE.second, temps.second, limit(false));
    painter.end();
}

void QGaugeTrayIcon::_drawVal(QPainter& painter, int y, std::optional<int> value,
                              std::optional<Limits> limits) {
    if (!value) {
        // A failed reading: marked, so the icon never shows a stale or made-up number.
        painter.setPen(paletteColor(Colors::GREY));
        painter.drawText(QPoint(2, y), QStringLiteral("--"));
        return;
    }
    Colors color = Colors::GREEN;
    if (limits) {
        if (*value >= limits->second)
            color = Colors::RED;
        else if (*value >= limits->first)
            color = Colors::YELLOW;
    }
    painter.setPen(paletteColor(color));
    painter.drawText(QPoint(*value < 100 ? 2 : -1, y), QString::number(*value));
}
