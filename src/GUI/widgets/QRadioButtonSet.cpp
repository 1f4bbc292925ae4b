// SPDX-License-Identifier: GPL-3.0-or-later
#include "QRadioButtonSet.h"

#include <QBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <stdexcept>

// Builds one radio button per option and keeps it paired with its value, so callers never handle
// buttons. User clicks and programmatic checks both arrive through the toggled signal, which leads
// to the single stored callback. Exclusivity comes from the buttons sharing this widget as parent.
QRadioButtonSet::QRadioButtonSet(QWidget* parent, const QString& title,
                                 const QList<Option>& options, QBoxLayout* layout)
    : QWidget(parent) {
    if (options.isEmpty())
        throw std::runtime_error("\"options\" list length can not be 0");
    if (!layout)
        layout = new QHBoxLayout;
    // Installed before the buttons exist, so each is the set's child (and exclusive) from the
    // moment it is checked.
    setLayout(layout);
    if (!title.isEmpty())
        layout->addWidget(new QLabel(title));
    for (const auto& [label, optionValue] : options) {
        auto* button = new QRadioButton(label, this);
        layout->addWidget(button);
        _buttons.emplace_back(optionValue, button);
        // Each check unchecks the button before it, which is how the last option ends up selected.
        // The check comes before the connection, so this button does not report its own initial
        // state.
        button->setChecked(true);
        connect(button, &QRadioButton::toggled, this,
                [this, button, value = optionValue] { _onClicked(button, value); });
    }
}

void QRadioButtonSet::setChecked(const QString& value) {
    for (const auto& [buttonValue, button] : _buttons) {
        if (buttonValue == value) {
            // Emits toggled only if the state changes, and the callback then runs before this call
            // returns. With duplicate values, the first button wins.
            button->setChecked(true);
            return;
        }
    }
}

std::optional<QString> QRadioButtonSet::getChecked() const {
    for (const auto& [buttonValue, button] : _buttons) {
        if (button->isChecked())
            return buttonValue;
    }
    return std::nullopt;
}

void QRadioButtonSet::setOptionDisabled(const QString& value, const QString& why) {
    // Does not stop at a match, so duplicates are all disabled. A checked button stays checked,
    // and setChecked can still select a disabled one.
    for (const auto& [buttonValue, button] : _buttons) {
        if (buttonValue == value) {
            button->setEnabled(false);
            button->setToolTip(why);
        }
    }
}

void QRadioButtonSet::setOnChange(std::function<void(const QString&)> callback) {
    _userCallback = std::move(callback);
}

void QRadioButtonSet::_onClicked(QRadioButton* button, const QString& value) {
    // The button that lost the check also signals; only the newly checked one reports.
    if (_userCallback && button->isChecked())
        _userCallback(value);
}
