// SPDX-License-Identifier: GPL-3.0-or-later
// The yardstick for the program's start-up, memory and tray traffic: what plain Qt costs for the
// same shape, written as a Qt program is written without any care for its cost. The same
// widgets (two panels of gauges and a slider, the mode buttons, the fail-safe box and its two
// threshold lists), the same kind of dark style sheet, and a tray icon with a menu, drawn from
// two readings; no settings, firmware, log or desktop services. Nothing of the program is
// linked in.
//
//   orvane-bare [--minimized] [--moving-fan]
//
// --minimized shows only the tray icon; --moving-fan makes the first fan's speed in the
// tool-tip rise by 17 RPM every second, the readings of tests/fixtures/steady-readings.json
// otherwise.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QRadioButton>
#include <QSlider>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <tuple>

namespace {

QWidget* panel(const QString& title, int temp, int rpm) {
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->addWidget(new QLabel(title));
    for (auto [value, maximum, format] :
         {std::tuple{temp, 100, "%v °C"}, std::tuple{rpm, 5500, "%v RPM"}}) {
        auto* bar = new QProgressBar;
        bar->setRange(0, maximum);
        bar->setValue(value);
        bar->setFormat(QString::fromUtf8(format));
        layout->addWidget(bar);
    }
    layout->addWidget(new QSlider(Qt::Horizontal));
    return box;
}

QPixmap trayPixmap(int gpuTemp, int cpuTemp) {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::black);
    QPainter painter(&pixmap);
    QFont font = painter.font();
    font.setPixelSize(8);
    painter.setFont(font);
    painter.setPen(Qt::green);
    painter.drawText(QRect(0, 0, 16, 8), Qt::AlignCenter, QString::number(gpuTemp));
    painter.drawText(QRect(0, 8, 16, 8), Qt::AlignCenter, QString::number(cpuTemp));
    return pixmap;
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const bool minimized = args.contains(QStringLiteral("--minimized"));
    const int rpmStep = args.contains(QStringLiteral("--moving-fan")) ? 17 : 0;
    QApplication::setQuitOnLastWindowClosed(false);

    const int gpuTemp = 55, cpuTemp = 61, cpuRpm = 2500;
    int gpuRpm = 2000;
    QWidget window;
    window.setWindowTitle(QStringLiteral("Orvane bare"));
    auto* layout = new QVBoxLayout(&window);
    auto* panels = new QHBoxLayout;
    panels->addWidget(panel(QStringLiteral("GPU"), gpuTemp, gpuRpm));
    panels->addWidget(panel(QStringLiteral("CPU"), cpuTemp, cpuRpm));
    layout->addLayout(panels);
    auto* modes = new QHBoxLayout;
    for (const char* mode : {"Balanced", "G mode", "Custom"})
        modes->addWidget(new QRadioButton(QString::fromLatin1(mode)));
    modes->addWidget(new QCheckBox(QStringLiteral("Fail-safe")));
    for (int last : {90, 100}) {
        auto* box = new QComboBox;
        for (int value = 50; value <= last; ++value)
            box->addItem(QString::number(value));
        modes->addWidget(box);
    }
    layout->addLayout(modes);
    window.setStyleSheet(QStringLiteral(
        "QProgressBar { border: 1px solid gray; border-radius: 3px; background-color: #444; }"
        "QProgressBar::chunk { background-color: #2A82DA; }"
        "* { color: #DDD; background-color: #202020; }"
        "QToolTip { background-color: black; color: #DDD; border: 1px solid #202020; }"
        "QComboBox { border: 1px solid gray; border-radius: 3px; padding: 1px 0.6em 1px 3px; }"));

    QMenu menu;
    for (const char* entry : {"Show", "Enable autorun", "Disable autorun", "Restore Default"})
        menu.addAction(QString::fromLatin1(entry));
    QObject::connect(menu.addAction(QStringLiteral("Exit")), &QAction::triggered, &app,
                     &QCoreApplication::quit);
    QSystemTrayIcon tray(QIcon(trayPixmap(gpuTemp, cpuTemp)));
    tray.setContextMenu(&menu);
    const auto toolTip = [&] {
        return QStringLiteral("GPU %1 \u00B0C, %2 RPM / CPU %3 \u00B0C, %4 RPM / Balanced")
            .arg(gpuTemp)
            .arg(gpuRpm)
            .arg(cpuTemp)
            .arg(cpuRpm);
    };
    tray.setToolTip(toolTip());
    tray.show();
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        gpuRpm += rpmStep;
        if (const QString text = toolTip(); text != tray.toolTip())
            tray.setToolTip(text);
    });
    tick.start(1000);

    if (!minimized)
        window.show();
    return QApplication::exec();
}
