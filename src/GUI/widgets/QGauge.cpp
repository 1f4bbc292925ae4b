// SPDX-License-Identifier: GPL-3.0-or-later
#include "QGauge.h"

#include <algorithm>

// Keeps a progress bar, its optional label and its chunk colour in step. A new value is clamped
// and passed to the base class, whose valueChanged signal then runs the one refresh routine. That
// connection is made once, by whichever comes first, a colour scheme or a label; both also refresh
// at once, so neither waits for the next change.
QGauge::ColorScheme::ColorScheme(std::initializer_list<Entry> entries) {
    for (const auto& [limit, color] : entries)
        insert(limit, color);
}

void QGauge::ColorScheme::insert(int limit, const QString& color) {
    const auto found = std::find_if(_entries.begin(), _entries.end(),
                                    [limit](const Entry& entry) { return entry.first == limit; });
    if (found != _entries.end())
        found->second = color;
    else
        _entries.emplace_back(limit, color);
}

QGauge::QGauge(QWidget* parent) : QProgressBar(parent) {
    setObjectName(QStringLiteral("QGauge"));
}

QGauge::~QGauge() {
    // A label that was never placed in a layout has no owner but us.
    if (_extLabel && !_extLabel->parent())
        delete _extLabel;
}

void QGauge::setColorScheme(const ColorScheme& colorScheme) {
    _colorScheme = colorScheme;
    _onValUpd();
    _connectValUp();
}

QLabel* QGauge::createLabel() {
    if (!_extLabel) {
        _extLabel = new QLabel;
        _connectValUp();
        _onValUpd();
    }
    return _extLabel;
}

void QGauge::setValue(int value) {
    // With a range of 0..100, 130 becomes 100 and -5 becomes 0. The inner max keeps the upper
    // bound from falling below the lower, which std::clamp requires.
    QProgressBar::setValue(std::clamp(value, minimum(), std::max(minimum(), maximum())));
}

void QGauge::_onValUpd() {
    if (_extLabel)
        _extLabel->setText(text());
    if (!_colorScheme || _colorScheme->empty())
        return;
    // Walked in insertion order, not by limit: callers insert ascending limits.
    const int current = value();
    QString color;
    // With limits 60, 80, 100, a value of 60 is not below the first, so it takes the colour of 80.
    // A value at or past the last limit keeps the last colour.
    for (const auto& [limit, entryColor] : _colorScheme->entries()) {
        color = entryColor;
        if (current < limit)
            break;
    }
    const QString sheet =
        QStringLiteral("QGauge::chunk {background: ") + color + QStringLiteral(";}");
    if (styleSheet() != sheet) // re-polishing on every reading would be wasted work
        setStyleSheet(sheet);
}

void QGauge::_connectValUp() {
    if (_updColor_connected)
        return;
    connect(this, &QProgressBar::valueChanged, this, &QGauge::_onValUpd);
    _updColor_connected = true;
}
