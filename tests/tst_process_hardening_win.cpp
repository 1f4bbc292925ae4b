// SPDX-License-Identifier: GPL-3.0-or-later
// The hardened process loads libraries only from the system folder and its own folder, and Qt's
// variables are gone from its environment, for Qt and for the system alike.
#include "ProcessHardening.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <windows.h>

namespace {

bool loads(const QString& name) {
    HMODULE library = LoadLibraryW(reinterpret_cast<const wchar_t*>(name.utf16()));
    if (library) {
        FreeLibrary(library);
    }
    return library != nullptr;
}

bool inSystemEnvironment(const char* name) {
    return GetEnvironmentVariableA(name, nullptr, 0) != 0;
}

} // namespace

class TestProcessHardening : public QObject {
    Q_OBJECT

private slots:
    // Before and after in one case: the restriction holds for the whole process.
    void librariesFromTheSystemAndTheProgramFolderOnly() {
        QTemporaryDir onPath;
        QTemporaryDir current;
        QVERIFY(onPath.isValid() && current.isValid());
        const QString beside =
            QCoreApplication::applicationDirPath() + '/' + ORVANE_PLANTED_LIBRARY;
        QVERIFY(QFile::copy(beside, onPath.filePath("planted_on_path.dll")));
        QVERIFY(QFile::copy(beside, current.filePath("planted_in_current.dll")));
        qputenv("PATH",
                QDir::toNativeSeparators(onPath.path()).toLocal8Bit() + ';' + qgetenv("PATH"));
        QVERIFY(QDir::setCurrent(current.path()));
        // The folder can only be removed once it is no longer the current one.
        const auto leave =
            qScopeGuard([] { QDir::setCurrent(QCoreApplication::applicationDirPath()); });
        const QStringList elsewhere{"planted_on_path.dll", "planted_in_current.dll"};
        for (const QString& name : elsewhere) {
            QVERIFY2(loads(name), qPrintable(name + " does not load even before the hardening"));
        }

        hardenProcess();
        for (const QString& name : elsewhere) {
            QVERIFY2(!loads(name), qPrintable(name + " still loads"));
        }
        QVERIFY(loads(ORVANE_PLANTED_LIBRARY));
        QVERIFY(loads("version.dll"));
    }

    // Every name Qt reads starts so, and the system ignores the case of a name: the lower-case
    // spelling reaches Qt all the same.
    void qtVariablesRemoved() {
        const char* const removed[] = {"QT_FATAL_WARNINGS",
                                       "QT_LOAD_TESTABILITY",
                                       "QT_PLUGIN_PATH",
                                       "QT_QPA_PLATFORM",
                                       "QT_A_VARIABLE_OF_A_LATER_QT",
                                       "QML2_IMPORT_PATH",
                                       "QML_DISABLE_DISK_CACHE",
                                       "QMLSCENE_DEVICE",
                                       "qt_debug_plugins",
                                       "Qml_Import_Path"};
        const char* const kept[] = {"ORVANE_UNRELATED", "XQT_PLUGIN_PATH", "QTWEBENGINE_FLAGS",
                                    "QUIET", "QM"};
        for (const char* name : removed) {
            qputenv(name, "1");
        }
        for (const char* name : kept) {
            qputenv(name, "kept");
        }
        hardenProcess();
        for (const char* name : removed) {
            QVERIFY2(!qEnvironmentVariableIsSet(name), name);
            QVERIFY2(!inSystemEnvironment(name), name);
        }
        for (const char* name : kept) {
            QVERIFY2(qgetenv(name) == "kept", name);
            QVERIFY2(inSystemEnvironment(name), name);
        }
    }
};

QTEST_GUILESS_MAIN(TestProcessHardening)
#include "tst_process_hardening_win.moc"
