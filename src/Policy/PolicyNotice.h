// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

// A desktop notice the policy gives: the summary first, then the body.
struct PolicyNotice {
    QStringList lines;
    // Stays until dismissed; otherwise it expires after a few seconds.
    bool lasting = false;
    // Non-empty: it takes the place of the one that series showed last.
    QString series = {};
    bool operator==(const PolicyNotice&) const = default;
};
