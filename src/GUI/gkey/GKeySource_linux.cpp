// SPDX-License-Identifier: GPL-3.0-or-later
// Linux: a Wayland compositor gives no program the keys of another's window, so there the key
// comes from the desktop's global shortcut portal. Without the portal, or on X11, it is the X11
// key grab, which under Xwayland sees the key only while an X11 window has the focus.
#include "Diagnostics.h"
#include "GKeySource.h"
#include "HotKeySource.h"
#include "ShortcutPortal_linux.h"

#include <QGuiApplication>
#include <atomic>
#include <optional>

namespace {

// The session's own word, the compositor's socket, or the program itself on Wayland (Qt also
// finds the compositor's default socket without WAYLAND_DISPLAY).
bool waylandSession() {
    return qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

// What the user is told of the grab's outcome; nothing when the key is there in full.
std::optional<GKeyShortfall> grabShortfall(const std::optional<QString>& portalWhy,
                                           const std::optional<std::string>& grabFailure) {
    const QString unavailable = QStringLiteral("G key not available");
    if (!grabFailure) {
        if (!portalWhy)
            return std::nullopt;
        return GKeyShortfall{QStringLiteral("G key only in X11 windows"),
                             QStringLiteral("The desktop offers no global shortcut (%1); the key "
                                            "is seen only while an X11 window has the focus.")
                                 .arg(*portalWhy)};
    }
    const QString failure = QString::fromStdString(*grabFailure);
    if (!portalWhy)
        return GKeyShortfall{unavailable,
                             QStringLiteral("The X11 key grab of F17 failed: %1.").arg(failure)};
    return GKeyShortfall{unavailable, QStringLiteral("The desktop offers no global shortcut (%1), "
                                                     "and the X11 key grab of F17 failed: %2.")
                                          .arg(*portalWhy, failure)};
}

class LinuxGKeySource final : public GKeySource {
public:
    LinuxGKeySource(Pressed pressed, Shortfall shortfall)
        : _pressed(std::move(pressed)), _shortfall(std::move(shortfall)) {}

    void start() override {
        if (!waylandSession()) {
            startGrab(std::nullopt);
            return;
        }
        _portal = std::make_unique<ShortcutPortal>(ShortcutPortal::Callbacks{
            .activated = _pressed,
            .bound =
                [](const QString& trigger) {
                    printDiagnostic("G key from the desktop's shortcut portal: " +
                                    trigger.toStdString());
                },
            .failed =
                [this](const QString& why) {
                    printDiagnostic("G key: no global shortcut from the desktop (" +
                                    why.toStdString() + ")");
                    startGrab(why);
                },
        });
        _portal->bind();
    }

    void stop() override {
        _portal.reset();
        if (_grab)
            _grab->stop();
    }

private:
    // portalWhy: why the portal could not be used, in a Wayland session.
    void startGrab(const std::optional<QString>& portalWhy) {
        _grab = std::make_unique<HotKeySource>(
            _pressed, [this, portalWhy](const std::optional<std::string>& failure) {
                if (const auto shortfall = grabShortfall(portalWhy, failure))
                    tell(*shortfall);
            });
        _grab->start();
    }

    // Once per source: a grab lost later is not told again.
    void tell(const GKeyShortfall& shortfall) {
        if (!_told.exchange(true))
            _shortfall(shortfall);
    }

    const Pressed _pressed;
    const Shortfall _shortfall;
    std::atomic<bool> _told{false};
    std::unique_ptr<ShortcutPortal> _portal;
    std::unique_ptr<HotKeySource> _grab; // last: its thread uses the members above
};

} // namespace

std::unique_ptr<GKeySource> GKeySource::create(Pressed pressed, Shortfall shortfall) {
    return std::make_unique<LinuxGKeySource>(std::move(pressed), std::move(shortfall));
}
