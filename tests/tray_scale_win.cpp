// SPDX-License-Identifier: GPL-3.0-or-later
// Shows the tray icon as the program does (QSystemTrayIcon with the tray engine) and looks for
// it on the screen as the shell draws it: the digits drawn at the size the shell asks for
// (SM_CXSMICON), over the notification area's background, pixel for pixel. A shell that got a
// larger picture shrinks it to that size, which no longer matches. Run by tests/wine/trayscale.sh
// at each display scale, in a desktop of its own whose shell started at that scale.
// Arguments: the display scale expected and a folder, where it writes its lines ("output") and
// then its status ("status": 0 found, 1 not found within the time, 2 not the scale expected).
#include "QGaugeTrayIcon.h"
#include "TrayIconEngine.h"

#include <QApplication>
#include <QColor>
#include <QElapsedTimer>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QSystemTrayIcon>
#include <QThread>
#include <cstdlib>
#include <windows.h>

namespace {

// The whole screen, through GDI as any program reads it.
QImage screen() {
    const int width = GetSystemMetrics(SM_CXSCREEN);
    const int height = GetSystemMetrics(SM_CYSCREEN);
    QImage image(width, height, QImage::Format_RGB32);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height; // top-down, as QImage
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    const HDC screenDc = GetDC(nullptr);
    const HDC memory = CreateCompatibleDC(screenDc);
    const HBITMAP bitmap = CreateDIBSection(screenDc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    const HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screenDc, 0, 0, SRCCOPY);
    for (int y = 0; y < height; ++y)
        memcpy(image.scanLine(y), static_cast<const uchar*>(bits) + y * width * 4, width * 4);
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screenDc);
    return image;
}

bool close(QRgb a, QRgb b) {
    // The shell's alpha blending may round differently from the toolkit's.
    constexpr int tolerance = 3;
    return std::abs(qRed(a) - qRed(b)) <= tolerance &&
           std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

bool found(const QImage& haystack, const QImage& needle) {
    for (int y = 0; y + needle.height() <= haystack.height(); ++y) {
        for (int x = 0; x + needle.width() <= haystack.width(); ++x) {
            bool same = true;
            for (int dy = 0; same && dy < needle.height(); ++dy) {
                const auto* row = reinterpret_cast<const QRgb*>(haystack.constScanLine(y + dy)) + x;
                const auto* want = reinterpret_cast<const QRgb*>(needle.constScanLine(dy));
                for (int dx = 0; same && dx < needle.width(); ++dx)
                    same = close(row[dx], want[dx]);
            }
            if (same)
                return true;
        }
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const qreal expectedScale = arguments.value(1).toDouble();
    const QString folder = arguments.value(2);
    QString output;
    const auto answer = [&](int status) {
        QFile lines(folder + QStringLiteral("/output"));
        if (lines.open(QIODevice::WriteOnly))
            lines.write(output.toUtf8());
        lines.close();
        // Last, so that the output is complete once the status is there.
        QFile result(folder + QStringLiteral("/status"));
        if (result.open(QIODevice::WriteOnly))
            result.write(QByteArray::number(status));
        return status;
    };

    const int side = GetSystemMetrics(SM_CXSMICON);
    output += QStringLiteral("SM_CXSMICON %1, device pixel ratio %2\n")
                  .arg(side)
                  .arg(app.devicePixelRatio());
    if (qAbs(app.devicePixelRatio() - expectedScale) > 0.01)
        return answer(2);

    // Both bands coloured, three digits on top: every column of the image is used.
    QGaugeTrayIcon image(std::pair{QGaugeTrayIcon::Limits{72, 85}, QGaugeTrayIcon::Limits{85, 95}});
    image.update({100, 47});
    QSystemTrayIcon tray;
    tray.setIcon(QIcon(new TrayIconEngine(image)));
    tray.show();

    QImage expected(side, side, QImage::Format_RGB32);
    const COLORREF background = GetSysColor(COLOR_WINDOW);
    expected.fill(QColor(GetRValue(background), GetGValue(background), GetBValue(background)));
    QPainter(&expected).drawPixmap(0, 0, image.drawn(side));

    QElapsedTimer waited;
    waited.start();
    QImage shown;
    while (waited.elapsed() < 20000) {
        QApplication::processEvents();
        shown = screen();
        if (found(shown, expected)) {
            output += QStringLiteral("the shell shows the icon at %1 px as drawn\n").arg(side);
            return answer(0);
        }
        QThread::msleep(100);
    }
    shown.save(folder + QStringLiteral("/screen.png"));
    expected.save(folder + QStringLiteral("/expected.png"));
    output += QStringLiteral("no %1 px icon as drawn on the screen\n").arg(side);
    return answer(1);
}
