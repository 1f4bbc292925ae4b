// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QBoxLayout;
class QRadioButton;

// Mutually exclusive radio buttons addressed by value: one callback per change of the checked
// value, whether the user clicked or the program checked it.
class QRadioButtonSet : public QWidget {
public:
    using Option = std::pair<QString, QString>; // (label, value)

    // Throws std::runtime_error when options is empty. Without a layout, a new horizontal row
    // is made; the last option ends checked.
    QRadioButtonSet(QWidget* parent, const QString& title, const QList<Option>& options,
                    QBoxLayout* layout = nullptr);

    // Unknown values and the value already checked change nothing and call nothing.
    void setChecked(const QString& value);
    std::optional<QString> getChecked() const;
    void setOnChange(std::function<void(const QString&)> callback);
    // Greys out the option of that value, with WHY as its tool-tip: the user can no longer
    // choose it.
    void setOptionDisabled(const QString& value, const QString& why);

private:
    void _onClicked(QRadioButton* button, const QString& value);

    std::vector<std::pair<QString, QRadioButton*>> _buttons; // in option order
    std::function<void(const QString&)> _userCallback;
};
