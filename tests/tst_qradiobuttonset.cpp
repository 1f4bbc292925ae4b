// SPDX-License-Identifier: GPL-3.0-or-later
#include "QRadioButtonSet.h"

#include <QBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QTest>
#include <memory>
#include <stdexcept>

namespace {

// Checks a row of radio buttons built from label and value pairs: the order of its widgets, the
// option that starts out checked, and when the change callback runs. Each test builds its own
// sets, mostly from the three options below, and reads them back through two helpers, one that
// finds a button by label and one that flattens a layout to text. A new set starts with its last
// option checked, so tests begin at "c" and must move away from it to cause a change.
const QList<QRadioButtonSet::Option> ABC{
    {QStringLiteral("Label a"), QStringLiteral("a")},
    {QStringLiteral("Label b"), QStringLiteral("b")},
    {QStringLiteral("Label c"), QStringLiteral("c")},
};

// Matches the visible label, not the option's value. The result is null when no button has that
// label, and the callers use it unchecked, so they must pass a label that exists.
QRadioButton* button(QRadioButtonSet& set, const QString& label) {
    for (auto* b : set.findChildren<QRadioButton*>()) {
        if (b->text() == label)
            return b;
    }
    return nullptr;
}

// Texts of the layout's widgets in order; buttons as "(label)".
QStringList rowTexts(QLayout* layout) {
    QStringList texts;
    for (int i = 0; i < layout->count(); ++i) {
        // The widget is null for a spacer or a nested layout. Both casts then give null too, so
        // such an item adds no text.
        QWidget* w = layout->itemAt(i)->widget();
        if (auto* b = qobject_cast<QRadioButton*>(w))
            texts << QStringLiteral("(%1)").arg(b->text());
        else if (auto* l = qobject_cast<QLabel*>(w))
            texts << l->text();
    }
    return texts;
}

} // namespace

class TestQRadioButtonSet : public QObject {
    Q_OBJECT

private slots:
    void construction_data();
    void construction();
    void emptyOptions();
    void layouts();
    void setCheckedCallsOnceInOrder();
    void clicks();
    void unknownValueIgnored();
};

void TestQRadioButtonSet::construction_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QList<QRadioButtonSet::Option>>("options");
    QTest::addColumn<QStringList>("row");
    // The value of the last option in each row: "c" out of three, "only" when there is just one.
    QTest::addColumn<QString>("checked");
    QTest::newRow("no title") << QString() << ABC
                              << QStringList{"(Label a)", "(Label b)", "(Label c)"} << "c";
    QTest::newRow("title") << "Mode" << ABC
                           << QStringList{"Mode", "(Label a)", "(Label b)", "(Label c)"} << "c";
    QTest::newRow("single option") << QString() << QList<QRadioButtonSet::Option>{{"Only", "only"}}
                                   << QStringList{"(Only)"} << "only";
    // Here a label and its value differ: the row must show "G mode", while the stored value is
    // "G_Mode".
    QTest::newRow("window's mode switch")
        << QString()
        << QList<QRadioButtonSet::Option>{{"Balanced", "Balanced"},
                                          {"G mode", "G_Mode"},
                                          {"Custom", "Custom"}}
        << QStringList{"(Balanced)", "(G mode)", "(Custom)"} << "Custom";
}

void TestQRadioButtonSet::construction() {
    QFETCH(QString, title);
    QFETCH(QList<QRadioButtonSet::Option>, options);
    QFETCH(QStringList, row);
    QFETCH(QString, checked);
    QRadioButtonSet set(nullptr, title, options);
    QVERIFY(qobject_cast<QHBoxLayout*>(set.layout()));
    QCOMPARE(rowTexts(set.layout()), row);
    QCOMPARE(set.getChecked(), std::optional<QString>(checked));
    // Counted on the buttons themselves, since getChecked() reports one value and would not reveal
    // a second checked button.
    int checkedButtons = 0;
    for (auto* b : set.findChildren<QRadioButton*>())
        checkedButtons += b->isChecked() ? 1 : 0;
    QCOMPARE(checkedButtons, 1);
}

void TestQRadioButtonSet::emptyOptions() {
    // A QWidget joins its parent's children as soon as its base class is constructed, so a real
    // parent shows whether the throw leaves a child behind.
    QWidget parent;
    try {
        QRadioButtonSet set(&parent, QStringLiteral("Mode"), {});
        // QFAIL records the failure and returns from the test, so the last check is reached only
        // after the exception.
        QFAIL("constructed a set without options");
    } catch (const std::runtime_error& e) {
        QCOMPARE(QString::fromUtf8(e.what()),
                 QStringLiteral("\"options\" list length can not be 0"));
    }
    QVERIFY(parent.children().isEmpty()); // no half-built set left behind
}

void TestQRadioButtonSet::layouts() {
    // Two sets without a layout argument: each its own row with its own buttons.
    QWidget window;
    QRadioButtonSet first(&window, {}, ABC);
    QRadioButtonSet second(&window, {}, {{"x", "x"}, {"y", "y"}});
    QVERIFY(first.layout() != second.layout());
    QCOMPARE(rowTexts(first.layout()), (QStringList{"(Label a)", "(Label b)", "(Label c)"}));
    QCOMPARE(rowTexts(second.layout()), (QStringList{"(x)", "(y)"}));
    QCOMPARE(first.getChecked(), QStringLiteral("c"));
    QCOMPARE(second.getChecked(), QStringLiteral("y")); // exclusivity stays within one set

    // The column has no owner yet. Once it is installed as the set's layout, it belongs to the set
    // and is deleted with it.
    auto* column = new QVBoxLayout;
    QRadioButtonSet vertical(nullptr, QStringLiteral("Pick"), ABC, column);
    QCOMPARE(vertical.layout(), column);
    QCOMPARE(rowTexts(column), (QStringList{"Pick", "(Label a)", "(Label b)", "(Label c)"}));
}

void TestQRadioButtonSet::setCheckedCallsOnceInOrder() {
    QRadioButtonSet set(nullptr, {}, ABC);
    QStringList events;
    for (auto* b : set.findChildren<QRadioButton*>()) {
        connect(b, &QRadioButton::toggled, this, [&events, b](bool on) {
            events << QStringLiteral("%1 %2").arg(b->text(), on ? "on" : "off");
        });
    }
    set.setOnChange([&](const QString& v) {
        // Reading the set from inside the callback shows the state a real listener would see; "-"
        // would mean that nothing is checked at that moment.
        events << QStringLiteral("callback %1, checked %2").arg(v, set.getChecked().value_or("-"));
    });

    set.setChecked(QStringLiteral("a"));
    // c's signal comes first and calls nothing; a's reaches the callback (connected before
    // this test's own listener), by which time a is the checked value.
    QCOMPARE(events, (QStringList{"Label c off", "callback a, checked a", "Label a on"}));

    // Choosing the value that is already checked toggles no button, so neither the listeners nor
    // the callback may run.
    events.clear();
    set.setChecked(QStringLiteral("a"));
    QVERIFY(events.isEmpty());

    set.setChecked(QStringLiteral("b"));
    QCOMPARE(events, (QStringList{"Label a off", "callback b, checked b", "Label b on"}));
}

void TestQRadioButtonSet::clicks() {
    QRadioButtonSet set(nullptr, {}, ABC);
    set.show();
    // A simulated click lands in the middle of its button, so the layout has to be in place first.
    QVERIFY(QTest::qWaitForWindowExposed(&set));
    QStringList values;
    set.setOnChange([&](const QString& v) { values << v; });

    QTest::mouseClick(button(set, "Label c"), Qt::LeftButton); // already checked
    QVERIFY(values.isEmpty());
    QCOMPARE(set.getChecked(), QStringLiteral("c"));

    QTest::mouseClick(button(set, "Label a"), Qt::LeftButton);
    QCOMPARE(values, QStringList{"a"});
    QCOMPARE(set.getChecked(), QStringLiteral("a"));
    QVERIFY(!button(set, "Label c")->isChecked());
}

void TestQRadioButtonSet::unknownValueIgnored() {
    QRadioButtonSet set(nullptr, {}, ABC);
    // The count catches what the final value can't: a set that left "c" and came back to it would
    // still end at "c".
    int calls = 0;
    set.setOnChange([&](const QString&) { ++calls; });
    set.setChecked(QStringLiteral("Label a")); // a label, not a value
    set.setChecked(QStringLiteral("zzz"));
    set.setChecked(QString());
    QCOMPARE(set.getChecked(), QStringLiteral("c"));
    QCOMPARE(calls, 0);
}

QTEST_MAIN(TestQRadioButtonSet)
#include "tst_qradiobuttonset.moc"
