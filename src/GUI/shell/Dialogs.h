// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMessageBox>
#include <QString>
#include <optional>
#include <utility>

// Message boxes without a parent window, so they keep the platform's look rather than the main
// window's style sheet. Each carries the program's icon and runs modally.

// A box with the icon kind type, one Ok button and, when message2 is not empty, message2 as the
// smaller informative text; a detail that is not empty goes behind the box's details button.
void alert(const QString& title, const QString& message,
           QMessageBox::Icon type = QMessageBox::Information, const QString& message2 = {},
           const QString& detail = {});

// A question with Yes and No, relabelled with options (first, second) when given; the buttons
// keep their roles, so Escape and closing the box choose the second. With dontAskAgain the box
// offers "Don't ask me again.", unticked. Returns whether the first button was pressed, and true
// when the check box was there and ticked (otherwise no value, never false).
std::pair<bool, std::optional<bool>>
confirm(const QString& title, const QString& message,
        std::optional<std::pair<QString, QString>> options = std::nullopt,
        bool dontAskAgain = false);

// Shows the "Oh-oh" box with the critical icon, then ends the process with status 1. Creates the
// application object first when none exists yet.
[[noreturn]] void errorExit(const QString& message, const QString& message2 = {},
                            const QString& detail = {});
