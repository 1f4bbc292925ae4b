// SPDX-License-Identifier: GPL-3.0-or-later
// The floor under the program's start-up and memory: the least a Qt program with a window that
// shows a line of text and a tray icon costs on this machine, with none of the program's shape
// (no other widget, no style sheet, no menu). What both the program and the bare one spend
// above it is theirs.
//
//   orvane-floor [--minimized]
//
// --minimized shows only the tray icon.
#include <QApplication>
#include <QLabel>
#include <QPixmap>
#include <QSystemTrayIcon>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    // Text, as every window of the kind shows: the fonts and their shaping belong to the floor.
    QLabel window(QStringLiteral("Orvane floor"));
    window.setWindowTitle(QStringLiteral("Orvane floor"));
    window.resize(600, 162);
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::darkGreen);
    QSystemTrayIcon tray{QIcon(pixmap)};
    tray.show();
    if (!QApplication::arguments().contains(QStringLiteral("--minimized")))
        window.show();
    return QApplication::exec();
}
