// SPDX-License-Identifier: GPL-3.0-or-later
#include "FanCurveEditor.h"

#include "FanCurvePlot.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <utility>

FanCurveEditor::FanCurveEditor(QWidget* parent) : QWidget(parent), _plot(new FanCurvePlot(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_plot, 1);
    auto* starting = new QHBoxLayout;
    starting->addWidget(new QLabel(QStringLiteral("Start from:"), this));
    for (const StartingCurve& curve : startingCurves()) {
        auto* button = new QPushButton(curve.name, this);
        button->setAccessibleName(QStringLiteral("Start from the %1 curve").arg(curve.name));
        button->setToolTip(curve.curve.text());
        connect(button, &QPushButton::clicked, this, [this, picked = curve.curve] {
            if (picked == _plot->curve())
                return;
            _plot->setCurve(picked);
            emit curveEdited(picked);
        });
        starting->addWidget(button);
    }
    starting->addStretch(1);
    layout->addLayout(starting);
    connect(_plot, &FanCurvePlot::curveEdited, this, &FanCurveEditor::curveEdited);
}

void FanCurveEditor::setCurve(const FanCurve& curve) {
    _plot->setCurve(curve);
}

const FanCurve& FanCurveEditor::curve() const {
    return _plot->curve();
}

void FanCurveEditor::setFailsafeThreshold(std::optional<int> celsius) {
    _plot->setFailsafeThreshold(celsius);
}

void FanCurveEditor::setOperatingPoint(std::optional<int> temperature, std::optional<int> boost) {
    _plot->setOperatingPoint(temperature, boost);
}

void FanCurveEditor::setCloud(std::vector<FanCurve::Point> points) {
    _plot->setCloud(std::move(points));
}
