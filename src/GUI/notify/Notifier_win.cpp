// SPDX-License-Identifier: GPL-3.0-or-later
#include "Notifier.h"

#include <QIcon>
#include <QPointer>
#include <QSystemTrayIcon>
#include <utility>

namespace {

constexpr int EXPIRING_DURATION_MS = 5000;
// A notice without expiration stays as long as the system lets a balloon stay.
constexpr int LASTING_DURATION_MS = 60 * 60 * 1000;

class TrayNotifier final : public Notifier {
public:
    void show(const Notice& notice) override {
        // Before the window has made its tray icon there is nowhere to show the notice.
        if (!_trayIcon)
            return;
        const QString title = notice.lines.value(0);
        const QString message = notice.lines.mid(1).join(QLatin1Char('\n'));
        const int duration = notice.expiration ? EXPIRING_DURATION_MS : LASTING_DURATION_MS;
        _trayIcon->showMessage(title, message, QIcon(notice.imagePath), duration);
        // An icon has one balloon: the newest takes the place of any before it.
        _lastingShown = !notice.expiration;
    }

    // Windows takes a balloon away with its icon (NIM_DELETE), which the ending program would
    // leave to the shell anyway.
    void closeLasting() override {
        if (_trayIcon && std::exchange(_lastingShown, false))
            _trayIcon->hide();
    }

    void attachTrayIcon(QSystemTrayIcon* trayIcon) override { _trayIcon = trayIcon; }

private:
    QPointer<QSystemTrayIcon> _trayIcon;
    bool _lastingShown = false;
};

} // namespace

// The tray shows the program's own name as the sender; the application name is not needed.
std::unique_ptr<Notifier> Notifier::create(const QString&) {
    return std::make_unique<TrayNotifier>();
}
