// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <memory>

// Which system trays the desktop offers right now, told by a signal whenever that changes, so
// the window can wait for a tray that appears after it (a panel started later at log-on, a
// panel restarted) without asking again and again.
//
// Two kinds of tray take an icon differently: a StatusNotifierItem host (a D-Bus service that
// draws the icon itself and reports a primary activation) and an embedding tray (the XEmbed
// tray of X11, the notification area of Windows), where the toolkit draws the icon in a window
// of its own and clicks arrive as clicks.
class TrayHosts : public QObject {
    Q_OBJECT

public:
    // The desktop's own trays, watched from now on (TrayHosts_linux.cpp, TrayHosts_win.cpp).
    static std::unique_ptr<TrayHosts> system();

    virtual bool statusNotifierHost() const = 0;
    virtual bool embeddingTray() const = 0;

signals:
    // Either answer may have changed.
    void changed();
};
