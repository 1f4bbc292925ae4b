// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The compositor of a Wayland test session (run-test.sh --wayland): the windows it shows, as
// its own tree lists them, and screenshots of its output.

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QTest>
#include <functional>
#include <optional>

// Whether this test runs in a Wayland session; Xwayland's display, empty without one.
inline bool inWaylandSession() {
    return !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
           !qEnvironmentVariableIsEmpty("SWAYSOCK");
}
inline QString xwaylandDisplay() {
    return qEnvironmentVariable("ORVANE_XWAYLAND_DISPLAY");
}

// A window as sway shows it: "xdg_shell" for a native Wayland window, "xwayland" for an X11
// one; its rectangle on the output (the content, without sway's decoration).
struct SwayWindow {
    qint64 pid = 0;
    QString shell;
    QString title;
    bool visible = false;
    bool focused = false;
    QRect rect;
};

namespace wayland_session {

inline QByteArray run(const QString& program, const QStringList& arguments, bool* ok = nullptr) {
    QProcess process;
    process.start(program, arguments);
    const bool finished = process.waitForFinished(15000);
    if (!finished)
        process.kill();
    if (ok)
        *ok = finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    return process.readAllStandardOutput();
}

inline void collectWindows(const QJsonObject& node, QList<SwayWindow>& windows) {
    if (node.contains(u"pid")) {
        const QJsonObject rect = node[u"rect"].toObject();
        windows.append({node[u"pid"].toInteger(), node[u"shell"].toString(),
                        node[u"name"].toString(), node[u"visible"].toBool(),
                        node[u"focused"].toBool(),
                        QRect(rect[u"x"].toInt(), rect[u"y"].toInt(), rect[u"width"].toInt(),
                              rect[u"height"].toInt())});
    }
    for (const char* children : {"nodes", "floating_nodes"})
        for (const auto& child : node[QLatin1String(children)].toArray())
            collectWindows(child.toObject(), windows);
}

} // namespace wayland_session

// Every window sway shows or keeps, on any workspace.
inline QList<SwayWindow> swayWindows() {
    QList<SwayWindow> windows;
    wayland_session::collectWindows(
        QJsonDocument::fromJson(wayland_session::run("swaymsg", {"-r", "-t", "get_tree"})).object(),
        windows);
    return windows;
}

// Waits until sway shows a window of the process for which the predicate holds.
inline std::optional<SwayWindow>
waitForSwayWindow(qint64 pid, const std::function<bool(const SwayWindow&)>& holds,
                  int timeoutMs = 15000) {
    std::optional<SwayWindow> found;
    const bool shown = QTest::qWaitFor(
        [&] {
            for (const SwayWindow& window : swayWindows())
                if (window.pid == pid && holds(window)) {
                    found = window;
                    return true;
                }
            return false;
        },
        timeoutMs);
    return shown ? found : std::nullopt;
}

// A screenshot of the whole output (grim) into the file, whose folder is made if missing.
inline bool grimScreenshot(const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    bool ok = false;
    wayland_session::run("grim", {path}, &ok);
    return ok && QFileInfo(path).size() > 0;
}
