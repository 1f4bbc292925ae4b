// SPDX-License-Identifier: GPL-3.0-or-later
#include "ClientRequests.h"

#include "ThermalPolicy.h"

#include <utility>

// Checks a client's request for a mode at once, but hands it to the policy later, from the event
// loop. Requests made before that share one queued call, and the last one wins.
ClientRequests::ClientRequests(ThermalPolicy& policy) : _policy(policy) {}

ClientRequests::Answer ClientRequests::setMode(ThermalMode mode) {
    if (_policy.stopped())
        return {};
    if (const auto why = _policy.unavailable(mode))
        return {.refused = *why};
    return wish(mode);
}

ClientRequests::Answer ClientRequests::toggleGMode() {
    if (_policy.stopped())
        return {};
    // A pending wish counts as the current mode, so a second toggle starts from the first one's
    // result.
    const ThermalMode shown =
        _policy.failsafe().holdsGMode() ? ThermalMode::G_Mode : _wish.value_or(_policy.mode());
    return wish(_policy.toggleTarget(shown));
}

ClientRequests::Answer ClientRequests::wish(ThermalMode mode) {
    // A wish already recorded has its apply queued: the new one takes its place.
    if (!_wish)
        QMetaObject::invokeMethod(this, &ClientRequests::applyWish, Qt::QueuedConnection);
    _wish = mode;
    if (!_policy.failsafe().holdsGMode() || mode == ThermalMode::G_Mode)
        return {};
    return {.afterReset = mode};
}

void ClientRequests::applyWish() {
    // Emptied before choose runs, so that a wish recorded during it queues its own apply.
    const std::optional<ThermalMode> mode = std::exchange(_wish, std::nullopt);
    if (mode)
        _policy.choose(*mode, ThermalPolicy::Origin::Client);
}
