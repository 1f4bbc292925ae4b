// SPDX-License-Identifier: GPL-3.0-or-later
// The native store is an INI file here.
#include "window_store.h"

#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

QMap<QString, QString> storeOnDisk(const QString& organization, const QString& application) {
    // Where QSettings puts it; not asked of a QSettings, whose construction writes what other
    // objects on the file have not written yet.
    const QString path = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                         u'/' + organization + u'/' + application + QStringLiteral(".conf");
    if (!QFile::exists(path))
        return {};
    // Under a name that no QSettings of this process has opened: objects on the same file share
    // its cached content.
    QTemporaryDir copyDir;
    const QString copy = copyDir.filePath(QStringLiteral("store.ini"));
    if (!copyDir.isValid() || !QFile::copy(path, copy)) {
        QTest::qFail(qPrintable(QStringLiteral("cannot copy %1 to read it").arg(path)), __FILE__,
                     __LINE__);
        return {};
    }
    const QSettings fresh(copy, QSettings::IniFormat);
    if (fresh.status() != QSettings::NoError)
        QTest::qFail(qPrintable(QStringLiteral("cannot read %1").arg(path)), __FILE__, __LINE__);
    QMap<QString, QString> result;
    for (const auto& key : fresh.allKeys())
        result.insert(key, fresh.value(key).toString());
    return result;
}
