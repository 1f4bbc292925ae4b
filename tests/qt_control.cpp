// SPDX-License-Identifier: GPL-3.0-or-later
// A plain Qt program: it takes whatever the environment tells Qt.
#include <QGuiApplication>

int main(int argc, char* argv[]) {
    QGuiApplication app(argc, argv);
    return 0;
}
