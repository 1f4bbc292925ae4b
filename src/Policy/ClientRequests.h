// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ThermalModes.h"

#include <QObject>
#include <QString>
#include <optional>

class ThermalPolicy;

// The requests of the user's other programs (the control service), which may come faster than
// modes can be applied: each only records what is wished and answers at once, and one apply,
// queued on the event loop by the first, carries out the last.
class ClientRequests : public QObject {
public:
    explicit ClientRequests(ThermalPolicy& policy);

    struct Answer {
        QString refused = {}; // why the mode is refused; empty when it is taken
        // While the fail-safe holds G mode: the mode its reset restores, as the request chose;
        // none when the request takes effect now.
        std::optional<ThermalMode> afterReset = {};
    };
    Answer setMode(ThermalMode mode);
    // From the mode shown once the wish before is applied; the fail-safe's G mode stays until
    // its reset, where the toggle goes as the G key would.
    Answer toggleGMode();

private:
    Answer wish(ThermalMode mode);
    void applyWish();

    ThermalPolicy& _policy;
    std::optional<ThermalMode> _wish; // until the apply queued for it runs
};
