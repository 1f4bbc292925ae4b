// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The real program's windows as the X server of a display shows them.

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// Whether the program's window on that display is shown within 15 s. The program shows it only
// once it runs completely, so the watches it sets up at start are in place by then.
inline bool programWindowShown(const QString& display) {
    QProcess search;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display);
    search.setProcessEnvironment(env);
    search.start("timeout",
                 {"15", "xdotool", "search", "--sync", "--onlyvisible", "--name", "^Orvane$"});
    return search.waitForFinished(30000) && search.exitCode() == 0;
}

struct Run {
    int status = -1;
    QByteArray out;
};

// Runs an X client tool to its end; every wait for a window is bounded.
inline Run tool(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral("timeout"), QStringList{"15", program} + arguments);
    process.waitForFinished(30000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput().trimmed()};
}

// The first window of the program's process with that title; visibleOnly: mapped ones only.
inline QByteArray waitForWindow(qint64 pid, const QString& title, bool visibleOnly) {
    QStringList arguments{"search", "--sync",         "--all", "--pid", QString::number(pid),
                          "--name", '^' + title + '$'};
    if (visibleOnly)
        arguments.insert(1, "--onlyvisible");
    return tool("xdotool", arguments).out.split('\n').value(0);
}

// Presses Return in the box. Focus first, as a command of its own: a key sent in the same
// command can lose its release when the box goes away.
inline bool answerBox(const QByteArray& window) {
    return tool("xdotool", {"windowfocus", "--sync", QString::fromLatin1(window)}).status == 0 &&
           tool("xdotool", {"key", "Return"}).status == 0;
}
