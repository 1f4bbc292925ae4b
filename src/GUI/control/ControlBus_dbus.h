// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The session-bus service's names and properties (app.orvane.Orvane1.xml), shared by the
// running program and the command line.

#include "ControlState.h"

#include <QList>
#include <QString>
#include <QVariantMap>
#include <optional>

inline const QString CONTROL_SERVICE = QStringLiteral("app.orvane.Orvane");
inline const QString CONTROL_PATH = QStringLiteral("/app/orvane/Orvane");
inline const QString CONTROL_INTERFACE = QStringLiteral("app.orvane.Orvane1");

// D-Bus has no optional type: a reading is an array of none or one number.
QList<int> controlReading(std::optional<int> reading);

// The interface's properties for a state, by name.
QVariantMap controlProperties(const ControlState& state);
// The state those properties tell, as a reply of the bus holds them; nothing when one is not of
// its type or a reading has more than one number.
std::optional<ControlState> controlStateFrom(const QVariantMap& properties);
