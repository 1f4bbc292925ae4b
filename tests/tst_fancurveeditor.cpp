// SPDX-License-Identifier: GPL-3.0-or-later
// The fan curve editor driven as a user drives it, with mouse and key events: each finished
// change is told once, as the curve's text; and how it draws the threshold, the operating point
// and the cloud of recent operating points, with an image saved into the build tree for a look by
// eye.
#include "AppColors.h"
#include "FanCurveEditor.h"
#include "FanCurvePlot.h"

#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {

const QString EXAMPLE = QStringLiteral("40:20,60:40,75:80,85:120");

QColor paletteColor(Colors color) {
    const auto [r, g, b] = rgb(color);
    return QColor(r, g, b);
}

// An editor on screen as the window would show it, with every curve it tells.
struct Editor {
    QWidget window;
    FanCurveEditor* editor = new FanCurveEditor(&window);
    FanCurvePlot* plot = editor->plot();
    QStringList told;

    explicit Editor(const QString& curve = EXAMPLE) {
        window.setStyleSheet(appStyleSheet());
        window.resize(460, 320);
        editor->resize(window.size());
        editor->setCurve(*FanCurve::parse(curve));
        QObject::connect(editor, &FanCurveEditor::curveEdited,
                         [this](const FanCurve& edited) { told.append(edited.text()); });
        window.show();
    }
    QPoint at(int temperature, int boost) const { return plot->pixelOf({temperature, boost}); }
    QPoint pointAt(int index) const { return plot->pixelOf(editor->curve().points()[index]); }
};

// Runs SCRIPT, keys apart by spaces: "PgDn", "PgUp", "Home", "End", "Delete", "Up", "Down",
// "Left", "Right", each pressed and released; "KEY*N" held for N presses as the system repeats a
// held key (a release and press marked as repeats between them); "Shift+KEY" with Shift.
void typeKeys(QWidget* widget, const QString& script) {
    static const QMap<QString, Qt::Key> keys{
        {"PgDn", Qt::Key_PageDown}, {"PgUp", Qt::Key_PageUp},   {"Home", Qt::Key_Home},
        {"End", Qt::Key_End},       {"Delete", Qt::Key_Delete}, {"Up", Qt::Key_Up},
        {"Down", Qt::Key_Down},     {"Left", Qt::Key_Left},     {"Right", Qt::Key_Right}};
    for (QString word : script.split(' ', Qt::SkipEmptyParts)) {
        Qt::KeyboardModifiers modifiers = Qt::NoModifier;
        if (word.startsWith("Shift+")) {
            modifiers = Qt::ShiftModifier;
            word = word.mid(6);
        }
        int presses = 1;
        if (const qsizetype star = word.indexOf('*'); star > 0) {
            presses = word.mid(star + 1).toInt();
            word = word.left(star);
        }
        const Qt::Key key = keys.value(word);
        QVERIFY2(key, qPrintable(word));
        const auto send = [&](QEvent::Type type, bool repeat) {
            QKeyEvent event(type, key, modifiers, QString(), repeat);
            QApplication::sendEvent(widget, &event);
        };
        send(QEvent::KeyPress, false);
        for (int i = 1; i < presses; ++i) {
            send(QEvent::KeyRelease, true);
            send(QEvent::KeyPress, true);
        }
        send(QEvent::KeyRelease, false);
    }
}

// Answers the context menu that opens next with its action TEXT.
void chooseFromMenu(const QString& text) {
    QTimer::singleShot(0, [text] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        for (QAction* action : menu->actions())
            if (action->text() == text && action->isEnabled())
                action->trigger();
        menu->close();
    });
}

void openContextMenu(QWidget* widget, QPoint at) {
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, widget->mapToGlobal(at));
    QApplication::sendEvent(widget, &event);
}

// Counts the paint events of the widget it watches.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(int* count) : _count(count) {}
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++*_count;
        return false;
    }

private:
    int* _count;
};

} // namespace

class TestFanCurveEditor : public QObject {
    Q_OBJECT

private slots:
    // A drag from a point to a place: one change when the button is released, held by the
    // rules and the plot's edges; a drag that ends where it began, or with Escape, tells nothing.
    void drag_data() {
        QTest::addColumn<int>("point");
        QTest::addColumn<QPoint>("to"); // temperature, boost
        QTest::addColumn<bool>("escape");
        QTest::addColumn<QStringList>("told");
        QTest::newRow("within its neighbours")
            << 1 << QPoint(65, 50) << false << QStringList{"40:20,65:50,75:80,85:120"};
        QTest::newRow("past its neighbour: stops a degree before it, at its boost")
            << 1 << QPoint(90, 100) << false << QStringList{"40:20,74:80,75:80,85:120"};
        QTest::newRow("the first point down and left, to the plot's edge")
            << 0 << QPoint(-50, -50) << false << QStringList{"20:0,60:40,75:80,85:120"};
        QTest::newRow("back to where it began") << 2 << QPoint(75, 80) << false << QStringList{};
        QTest::newRow("ended with Escape") << 2 << QPoint(70, 60) << true << QStringList{};
    }
    void drag() {
        QFETCH(int, point);
        QFETCH(QPoint, to);
        QFETCH(bool, escape);
        QFETCH(QStringList, told);
        Editor e;
        const QPoint from = e.pointAt(point);
        // Past the plot's edge, the pointer stays on the widget.
        const QPoint wanted = e.at(to.x(), to.y());
        const QPoint target(std::clamp(wanted.x(), 1, e.plot->width() - 2),
                            std::clamp(wanted.y(), 1, e.plot->height() - 2));
        QTest::mousePress(e.plot, Qt::LeftButton, {}, from);
        QTest::mouseMove(e.plot, (from + target) / 2);
        QTest::mouseMove(e.plot, e.at(50, 110));
        QTest::mouseMove(e.plot, target);
        QCOMPARE(e.told, QStringList{}); // nothing while the button is down
        if (escape)
            QTest::keyClick(e.plot, Qt::Key_Escape);
        QTest::mouseRelease(e.plot, Qt::LeftButton, {}, target);
        QCOMPARE(e.told, told);
        QCOMPARE(e.editor->curve().text(), told.isEmpty() ? EXAMPLE : told.last());
    }

    // A double-click adds a point where it is, held between its neighbours' boosts; not on a
    // point, and not a ninth.
    void doubleClickAdds_data() {
        QTest::addColumn<QString>("curve");
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<QStringList>("told");
        QTest::newRow("between two points")
            << EXAMPLE << QPoint(70, 70) << QStringList{"40:20,60:40,70:70,75:80,85:120"};
        QTest::newRow("above the next boost: held to it")
            << EXAMPLE << QPoint(50, 100) << QStringList{"40:20,50:40,60:40,75:80,85:120"};
        QTest::newRow("past the last point")
            << EXAMPLE << QPoint(95, 110) << QStringList{"40:20,60:40,75:80,85:120,95:120"};
        QTest::newRow("on a point") << EXAMPLE << QPoint(60, 40) << QStringList{};
        QTest::newRow("a ninth point")
            << "25:0,30:0,35:0,40:0,45:0,50:0,55:0,60:0" << QPoint(80, 60) << QStringList{};
    }
    void doubleClickAdds() {
        QFETCH(QString, curve);
        QFETCH(QPoint, at);
        QFETCH(QStringList, told);
        Editor e(curve);
        QTest::mouseDClick(e.plot, Qt::LeftButton, {}, e.at(at.x(), at.y()));
        QCOMPARE(e.told, told);
    }

    // The keyboard alone: Page Up and Down, Home and End pick a point, the arrow keys move it
    // (a held key is one change, told at its release), Delete removes it but never the last two.
    void keys_data() {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QStringList>("told");
        QTest::newRow("Right held for three presses is one change")
            << "PgDn PgDn Right*3" << QStringList{"40:20,63:40,75:80,85:120"};
        QTest::newRow("two presses are two changes")
            << "PgDn PgDn Up Up"
            << QStringList{"40:20,60:41,75:80,85:120", "40:20,60:42,75:80,85:120"};
        QTest::newRow("Shift moves by five")
            << "Home PgDn Shift+Down" << QStringList{"40:20,60:35,75:80,85:120"};
        QTest::newRow("held at its neighbour, a point moves no further")
            << "PgDn PgDn Left*30" << QStringList{"40:20,41:40,75:80,85:120"};
        QTest::newRow("a move the rules refuse tells nothing") << "End Up" << QStringList{};
        QTest::newRow("nothing selected: the arrows move nothing") << "Up Left" << QStringList{};
        QTest::newRow("Delete, until two points are left")
            << "End Delete Delete Delete" << QStringList{"40:20,60:40,75:80", "40:20,60:40"};
    }
    void keys() {
        QFETCH(QString, keys);
        QFETCH(QStringList, told);
        Editor e;
        e.plot->setFocus();
        typeKeys(e.plot, keys);
        QCOMPARE(e.told, told);
    }

    // Pressed on a point, Delete removes it; the context menu removes and adds too.
    void mouseAndDelete() {
        Editor e;
        QTest::mouseClick(e.plot, Qt::LeftButton, {}, e.pointAt(1));
        QCOMPARE(e.plot->selectedPoint(), 1);
        QTest::keyClick(e.plot, Qt::Key_Delete);
        QCOMPARE(e.told, QStringList{"40:20,75:80,85:120"});

        chooseFromMenu("Remove point");
        openContextMenu(e.plot, e.pointAt(0));
        chooseFromMenu("Add point here");
        openContextMenu(e.plot, e.at(50, 30));
        QCOMPARE(e.told, (QStringList{"40:20,75:80,85:120", "75:80,85:120", "50:30,75:80,85:120"}));
        // Two points left: the menu's entry is there, but not to be chosen.
        chooseFromMenu("Remove point");
        openContextMenu(e.plot, e.pointAt(0));
        chooseFromMenu("Remove point");
        openContextMenu(e.plot, e.pointAt(0));
        QCOMPARE(e.told.size(), 4);
        QCOMPARE(e.editor->curve().text(), "75:80,85:120");
    }

    // Picking a starting curve is one change; picking the one shown is none.
    void startingCurves() {
        Editor e;
        const auto button = [&e](const QString& name) {
            for (auto* b : e.editor->findChildren<QPushButton*>())
                if (b->text() == name)
                    return b;
            return static_cast<QPushButton*>(nullptr);
        };
        QVERIFY(button("Quiet") && button("Balanced") && button("Cool"));
        QTest::mouseClick(button("Quiet"), Qt::LeftButton);
        QTest::mouseClick(button("Cool"), Qt::LeftButton);
        QTest::mouseClick(button("Cool"), Qt::LeftButton);
        QCOMPARE(e.told, (QStringList{::startingCurves()[0].curve.text(),
                                      ::startingCurves()[2].curve.text()}));
        QCOMPARE(e.editor->curve(), ::startingCurves()[2].curve);
    }

    // What comes from outside (the curve, the threshold, the operating point) is shown and never
    // told back; the threshold's line and the operating point are drawn where their values are.
    void drawsThresholdAndOperatingPoint() {
        Editor e;
        e.editor->setFailsafeThreshold(85);
        e.editor->setOperatingPoint(66, 56);
        e.editor->setCurve(*FanCurve::parse("40:20,60:40,75:80,95:120"));
        QVERIFY(QTest::qWaitForWindowExposed(&e.window));
        const QImage image = e.plot->grab().toImage();
        const QPoint threshold = e.at(85, 10);
        QCOMPARE(image.pixelColor(threshold), paletteColor(Colors::RED));
        const QPoint operating = e.at(66, 56);
        QCOMPARE(image.pixelColor(operating), paletteColor(Colors::GREEN));
        // The point drawn is where the fan runs, not where the curve is at that temperature.
        QVERIFY(image.pixelColor(e.at(66, e.editor->curve().boostAt(66) + 10)) !=
                paletteColor(Colors::GREEN));
        QCOMPARE(e.told, QStringList{});
        QCOMPARE(e.plot->accessibleName(), "Fan curve");
        QVERIFY2(e.plot->accessibleDescription().contains("60 °C 40 %"),
                 qPrintable(e.plot->accessibleDescription()));

        QDir().mkpath(ORVANE_CHART_SHOTS);
        std::vector<FanCurve::Point> cloud;
        // Where a fan with a slow response runs: at and a little above the curve.
        for (int t = 48; t <= 72; t += 2)
            for (int above : {0, 4, 8})
                cloud.push_back({t, e.editor->curve().boostAt(t) + above + t % 3});
        e.editor->setCloud(cloud);
        e.plot->setFocus();
        typeKeys(e.plot, "PgDn PgDn");
        QVERIFY(e.window.grab().save(ORVANE_CHART_SHOTS "/fancurve-editor.png"));
    }

    // The recent operating points: drawn faint where they are, behind the curve, one beyond the
    // axes left out rather than piled at an edge; the plot is painted again only for a change.
    void drawsTheCloudOnlyWhenItChanges() {
        Editor e;
        QVERIFY(QTest::qWaitForWindowExposed(&e.window));
        int paints = 0;
        PaintCounter counter(&paints);
        e.plot->installEventFilter(&counter);
        const QImage before = e.plot->grab().toImage();
        const std::vector<FanCurve::Point> cloud{{50, 100}, {70, 10}, {5, 100}};
        e.editor->setCloud(cloud);
        QTRY_VERIFY(paints > 0);
        const QImage after = e.plot->grab().toImage();
        for (const QPoint& at : {e.at(50, 100), e.at(70, 10)}) {
            QVERIFY(after.pixelColor(at) != before.pixelColor(at));
            QVERIFY(after.pixelColor(at) != paletteColor(Colors::GREEN)); // faint, not solid
        }
        const QPoint edge = e.at(20, 100) + QPoint(2, 0);
        QCOMPARE(after.pixelColor(edge), before.pixelColor(edge));

        QApplication::processEvents(); // what the grabs left to paint
        paints = 0;
        e.editor->setCloud(cloud);
        QApplication::processEvents(); // where an update() was asked, it is painted here
        QCOMPARE(paints, 0);
        e.editor->setCloud({{60, 50}});
        QTRY_VERIFY(paints > 0);
        QCOMPARE(e.told, QStringList{});
    }
};

QTEST_MAIN(TestFanCurveEditor)
#include "tst_fancurveeditor.moc"
