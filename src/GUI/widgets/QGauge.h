// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QString>
#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

// A progress bar that pins values to its range, can colour its chunk by thresholds and hands
// out one external label showing its formatted text.
class QGauge : public QProgressBar {
    Q_OBJECT

public:
    // Limits with their chunk colours, kept in insertion order. A limit inserted again keeps
    // its first position and takes the later colour.
    class ColorScheme {
    public:
        using Entry = std::pair<int, QString>;

        ColorScheme() = default;
        ColorScheme(std::initializer_list<Entry> entries);

        void insert(int limit, const QString& color);
        const std::vector<Entry>& entries() const { return _entries; }
        bool empty() const { return _entries.empty(); }

    private:
        std::vector<Entry> _entries;
    };

    explicit QGauge(QWidget* parent = nullptr);
    ~QGauge() override;

    // Replaces the scheme and recolours at once; an empty scheme stops recolouring.
    void setColorScheme(const ColorScheme& colorScheme);
    const std::optional<ColorScheme>& colorScheme() const { return _colorScheme; }

    // The same label on every call; it always shows text(). Created without a parent: it
    // belongs to whichever widget's layout it is placed in.
    QLabel* createLabel();

public slots:
    // Hides QProgressBar::setValue, which ignores out-of-range values instead of pinning them.
    void setValue(int value);

private slots:
    void _onValUpd();

private:
    void _connectValUp();

    std::optional<ColorScheme> _colorScheme;
    QPointer<QLabel> _extLabel; // null until createLabel
    bool _updColor_connected = false;
};
