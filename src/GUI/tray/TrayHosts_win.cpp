// SPDX-License-Identifier: GPL-3.0-or-later
#include "TrayHosts.h"

namespace {

// The notification area is part of the shell; when Explorer restarts, the toolkit adds the
// icon again by itself.
class NotificationArea final : public TrayHosts {
public:
    bool statusNotifierHost() const override { return false; }
    bool embeddingTray() const override { return true; }
};

} // namespace

std::unique_ptr<TrayHosts> TrayHosts::system() {
    return std::make_unique<NotificationArea>();
}
