// SPDX-License-Identifier: GPL-3.0-or-later
// The program, run elevated, loads no Qt plugin that the environment names; a plain Qt program
// started with the same environment does, so the plugin would be loaded if it were let in.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>
#include <unistd.h>

class TestQtEnvironment : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY2(QFile::exists(qEnvironmentVariable("ORVANE_BINARY")), "ORVANE_BINARY not built");
        QVERIFY(_dir.isValid());
    }

    void pluginNamedByTheEnvironment_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<bool>("loaded");
        QTest::newRow("plain Qt program") << QStringLiteral(ORVANE_QT_CONTROL) << true;
        QTest::newRow("the program, elevated") << qEnvironmentVariable("ORVANE_BINARY") << false;
    }
    void pluginNamedByTheEnvironment() {
        QFETCH(QString, program);
        QFETCH(bool, loaded);
        if (geteuid() != 0) {
            QSKIP("the program is elevated only when it runs as root (CI runs the tests so)");
        }
        const QString marker = _dir.filePath(QTest::currentDataTag());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_PLUGIN_PATH", ORVANE_MARKER_PLUGIN_DIR);
        environment.insert("QT_QPA_GENERIC_PLUGINS", "orvanemarker");
        environment.insert("ORVANE_PLUGIN_MARKER", marker);
        environment.insert("ORVANE_FIRMWARE", "sim");
        QProcess process;
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(program, QStringList{});
        QVERIFY(process.waitForStarted());
        if (loaded) {
            QVERIFY(process.waitForFinished(15000));
            QCOMPARE(process.exitCode(), 0);
        } else {
            // The window exists once Balanced is applied: the application object, and with it
            // every plugin it loads, came before.
            QByteArray out;
            QVERIFY(QTest::qWaitFor(
                [&] {
                    out += process.readAllStandardOutput();
                    return out.contains("Set mode Balanced: ok\n") ||
                           process.state() == QProcess::NotRunning;
                },
                15000));
            QVERIFY2(out.contains("Set mode Balanced: ok\n"), out.constData());
            process.terminate();
            QVERIFY(process.waitForFinished(15000));
        }
        QCOMPARE(QFile::exists(marker), loaded);
    }

private:
    QTemporaryDir _dir;
};

QTEST_GUILESS_MAIN(TestQtEnvironment)
#include "tst_qt_environment.moc"
