// SPDX-License-Identifier: GPL-3.0-or-later
// Notices against the real notification daemon (dunst) on the test's private session bus.
#include "Notifier.h"
#include "notice_daemon.h"

#include <QGuiApplication>
#include <QImage>
#include <QJsonObject>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Takes the first entry with this summary from what closeAllAndReadHistory() returns, or nullopt
// when there is none yet, so a caller can poll it until the notice turns up.
std::optional<QJsonObject> closedNotice(const QString& summary) {
    for (const QJsonValue& entry : closeAllAndReadHistory())
        if (noticeField(entry, "summary") == summary)
            return entry.toObject();
    return std::nullopt;
}

// dunst gives the history no urgency, but draws each urgency in its own background colour.
bool screenShows(QRgb colour) {
    // Window 0 grabs the whole screen. The conversion to RGB32 gives four bytes per pixel, which
    // the cast of each scan line to QRgb relies on.
    const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(
        QImage::Format_RGB32);
    for (int y = 0; y < screen.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(screen.constScanLine(y));
        // Rebuilding the pixel with qRgb() sets its alpha to 0xff, as in the expected colour, so
        // only red, green and blue decide. The match is exact and one pixel is enough.
        for (int x = 0; x < screen.width(); ++x)
            if (qRgb(qRed(line[x]), qGreen(line[x]), qBlue(line[x])) == colour)
                return true;
    }
    return false;
}

// Each history field is an object with its value under "data". A missing field gives an invalid
// QVariant, which reads as an empty string or 0.
QVariant field(const QJsonObject& notice, const char* name) {
    return notice[QLatin1String(name)]["data"].toVariant();
}

} // namespace

class tst_Notifier : public QObject {
    Q_OBJECT

    QTemporaryDir _dir;
    QString _imagePath;

private slots:
    void initTestCase() {
        QVERIFY(_dir.isValid());
        // The space in the name checks that such a path comes back from the daemon unchanged in
        // icon_path.
        _imagePath = _dir.filePath(QStringLiteral("gauge icon.png"));
        QImage image(16, 16, QImage::Format_ARGB32);
        image.fill(Qt::green);
        QVERIFY(image.save(_imagePath));
    }

    void noticeReachesDaemon_data() {
        QTest::addColumn<bool>("expires");
        // In microseconds: 5 s is 5000000, and 0 stands for a notice that does not expire.
        QTest::addColumn<qint64>("timeoutUs");
        QTest::addColumn<QRgb>("urgencyColour"); // of dunst's stock configuration
        QTest::newRow("expiring, normal urgency")
            << true << qint64(5000000) << qRgb(0x28, 0x55, 0x77);
        QTest::newRow("lasting, critical urgency") << false << qint64(0) << qRgb(0x90, 0x00, 0x00);
    }
    void noticeReachesDaemon() {
        QFETCH(bool, expires);
        QFETCH(qint64, timeoutUs);
        QFETCH(QRgb, urgencyColour);

        // The row's tag makes the summary unique, so a notice left in the history by the other row
        // cannot match.
        const QString summary = QStringLiteral("G-Mode, ") + QLatin1String(QTest::currentDataTag());
        Notice notice{{summary, QStringLiteral("GPU: 50°C, CPU: 61°C"),
                       QStringLiteral("Thermal mode changed")},
                      std::nullopt,
                      _imagePath};
        if (expires)
            notice.expiration = QDateTime::currentDateTime().addSecs(5);

        const auto notifier = Notifier::create(QStringLiteral("Orvane"));
        notifier->show(notice);
        // The colour has to be seen first, while the notice is still up: the closedNotice()
        // polling below closes it.
        QTRY_VERIFY_WITH_TIMEOUT(screenShows(urgencyColour), 10000);

        std::optional<QJsonObject> shown;
        QTRY_VERIFY_WITH_TIMEOUT((shown = closedNotice(summary)).has_value(), 10000);
        QCOMPARE(field(*shown, "appname").toString(), QStringLiteral("Orvane"));
        // The first text became the summary; the other two are joined by a newline into the body.
        QCOMPARE(field(*shown, "body").toString(),
                 QStringLiteral("GPU: 50°C, CPU: 61°C\nThermal mode changed"));
        QCOMPARE(field(*shown, "icon_path").toString(), _imagePath);
        QCOMPARE(field(*shown, "timeout").toLongLong(), timeoutUs);
    }

    // A series keeps one notice on screen, also when the next comes before the daemon has
    // answered the last; a notice of no series stays beside it.
    void seriesNoticesReplaceEachOther() {
        const auto lasting = [](const QString& summary, const QString& series) {
            return Notice{{summary, QStringLiteral("body")}, std::nullopt, {}, series};
        };
        const QString series = QStringLiteral("failsafe");
        // Clears the screen of earlier tests' notices, which would otherwise count in
        // displayedNotices().
        closeAllAndReadHistory();
        const auto notifier = Notifier::create(QStringLiteral("Orvane"));
        // These calls follow each other without a return to the event loop, so series 2 and 3 are
        // shown while the answer to series 1 is still outstanding.
        notifier->show(lasting(QStringLiteral("series 1"), series));
        notifier->show(lasting(QStringLiteral("series 2"), series));
        notifier->show(lasting(QStringLiteral("series 3"), series));
        notifier->show(lasting(QStringLiteral("alone"), {}));
        answerPendingNotices();
        // One notice for the whole series, plus "alone".
        QCOMPARE(displayedNotices(), 2);
        // This time the earlier answers have been handled, so replacement is also tested in the
        // ordinary case.
        notifier->show(lasting(QStringLiteral("series 4"), series));
        answerPendingNotices();
        QCOMPARE(displayedNotices(), 2);

        // The replaced notices never reach the history.
        QStringList shown;
        // The history can still hold other tests' notices; the body "body" picks out this test's.
        // Sorting then makes the comparison independent of the history's order.
        for (const QJsonValue& entry : closeAllAndReadHistory())
            if (noticeField(entry, "body") == QLatin1String("body"))
                shown << noticeField(entry, "summary");
        shown.sort();
        QCOMPARE(shown, (QStringList{"alone", "series 4"}));
    }

    void singleLineHasEmptyBody() {
        const auto notifier = Notifier::create(QStringLiteral("Orvane"));
        notifier->show({{QStringLiteral("Only a summary")}, std::nullopt, {}});
        std::optional<QJsonObject> shown;
        QTRY_VERIFY_WITH_TIMEOUT(
            (shown = closedNotice(QStringLiteral("Only a summary"))).has_value(), 10000);
        QCOMPARE(field(*shown, "body").toString(), QString());
    }
};

// Needs the GUI application, unlike the guiless notifier tests, because screenShows() grabs the
// primary screen.
QTEST_MAIN(tst_Notifier)
#include "tst_notifier.moc"
