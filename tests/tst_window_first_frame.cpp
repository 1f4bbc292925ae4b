// SPDX-License-Identifier: GPL-3.0-or-later
// The window's start on an X server, in the program's order (its style sheet, shown, the
// desktop's services after the first frame): every widget is painted in the first frame and
// nothing the start leaves queued paints it again.
#include "AppColors.h"
#include "FirstFrame.h"
#include "window_fixture.h"

#include <QEvent>
#include <QHash>

namespace {

// The paint events each widget receives.
class PaintCounter : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && watched->isWidgetType())
            ++paints[static_cast<QWidget*>(watched)];
        return false;
    }
    QHash<QWidget*, int> paints;
};

// Delivers what is queued, and what that queues in turn (a repaint asked for during a paint
// comes back as an event, which asks the window for a frame, which is one more event).
void deliverQueued() {
    for (int pass = 0; pass < 4; ++pass) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

} // namespace

class TestWindowFirstFrame : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        if (!storeIsPrivate())
            QSKIP(NO_PRIVATE_STORE);
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X server: run through tests/run-test.sh --desktop");
    }

    void everyWidgetIsPaintedOnce() {
        clearStore();
        WindowFixture fixture;
        fixture.program = std::make_unique<Program>(*fixture.dovo);
        Program& program = *fixture.program;
        program.setWindowStyleSheet(appStyleSheet());
        PaintCounter counter;
        qApp->installEventFilter(&counter);
        ORVANE_GUI& window = program.window();
        bool started = false;
        window.show();
        afterFirstFrame(window, [&] {
            program.startDesktopServices();
            started = true;
        });
        QTRY_VERIFY(started);
        const QHash<QWidget*, int> firstFrame = counter.paints;
        deliverQueued();
        qApp->removeEventFilter(&counter);

        QCOMPARE(firstFrame.value(&window), 1);
        for (auto it = counter.paints.cbegin(); it != counter.paints.cend(); ++it)
            QVERIFY2(it.value() == 1 && firstFrame.contains(it.key()),
                     qPrintable(QStringLiteral("%1 \"%2\" painted %3 times, %4 in the first frame")
                                    .arg(QString::fromLatin1(it.key()->metaObject()->className()),
                                         it.key()->objectName())
                                    .arg(it.value())
                                    .arg(firstFrame.value(it.key()))));
    }
};

QTEST_MAIN(TestWindowFirstFrame)
#include "tst_window_first_frame.moc"
