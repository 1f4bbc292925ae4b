// SPDX-License-Identifier: GPL-3.0-or-later
#include "AppColors.h"

#include <QColor>

// Maps palette entries to hex text and derives the other colour forms from that text. The RGB
// lookup parses the string returned here, and the style sheet pastes it in, so changing one hex
// string changes both. The functions share no state and can be called in any order.
QString value(Colors color) {
    switch (color) {
    case Colors::DARK_GREY:
        return QStringLiteral("#202020");
    case Colors::GREY:
        return QStringLiteral("#505050");
    case Colors::WHITE:
        return QStringLiteral("#DDDDDD");
    case Colors::GREEN:
        return QStringLiteral("#34a853");
    case Colors::YELLOW:
        return QStringLiteral("#f1c232");
    case Colors::RED:
        return QStringLiteral("#f44336");
    case Colors::BLUE:
        return QStringLiteral("#1A6497");
    }
    // Reached only by a number outside the enumerators. With no default label, compilers can warn
    // when a new colour lacks its case.
    return {};
}

std::array<int, 3> rgb(Colors color) {
    // QColor parses the hex pairs: GREEN, "#34a853", gives {52, 168, 83}.
    const QColor c(value(color));
    return {c.red(), c.green(), c.blue()};
}

QString appStyleSheet() {
    // The arguments fill %1 to %4 in this order, and a marker used twice gets the same colour both
    // times, so reordering them recolours several rules at once.
    const QString grey = value(Colors::GREY);
    const QString white = value(Colors::WHITE);
    const QString darkGrey = value(Colors::DARK_GREY);
    const QString blue = value(Colors::BLUE);
    // "border-radius: 3;" of the tool tip has no unit on purpose: it is the theme as shipped.
    return QStringLiteral("QGauge {\n"
                          "    border: 1px solid gray;\n"
                          "    border-radius: 3px;\n"
                          "    background-color: %1;\n"
                          "}\n"
                          "QGauge::chunk {\n"
                          "    background-color: %2;\n"
                          "}\n"
                          "* {\n"
                          "    color: %3;\n"
                          "    background-color: %4;\n"
                          "}\n"
                          "QToolTip {\n"
                          "    background-color: black;\n"
                          "    color: %3;\n"
                          "    border: 1px solid %4;\n"
                          "    border-radius: 3;\n"
                          "}\n"
                          "QComboBox {\n"
                          "    border: 1px solid gray;\n"
                          "    border-radius: 3px;\n"
                          "    padding: 1px 0.6em 1px 3px;\n"
                          "}\n"
                          "QComboBox::disabled {\n"
                          "    color: %1;\n"
                          "}\n")
        .arg(grey, blue, white, darkGrey);
}
