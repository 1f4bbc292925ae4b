// SPDX-License-Identifier: GPL-3.0-or-later
// The native store is an INI file here.
#include "window_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Where QSettings puts it; not asked of a QSettings, whose construction writes what other objects
// on the file have not written yet.
QString storePath(const QString& organization, const QString& application) {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + u'/' +
           organization + u'/' + application + QStringLiteral(".conf");
}

} // namespace

QMap<QString, QString> storeOnDisk(const QString& organization, const QString& application) {
    const QString path = storePath(organization, application);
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

void replaceStoreOnDisk(const QString& organization, const QString& application,
                        const QList<QPair<QString, QVariant>>& values) {
    const QString path = storePath(organization, application);
    QTemporaryDir writeDir;
    const QString written = writeDir.filePath(QStringLiteral("store.ini"));
    {
        QSettings settings(written, QSettings::IniFormat);
        for (const auto& [key, value] : values)
            settings.setValue(key, value);
    }
    QFile made(written); // QSettings makes no file for no values
    const bool ok = writeDir.isValid() && made.open(QIODevice::Append) &&
                    QDir().mkpath(QFileInfo(path).path()) &&
                    (!QFile::exists(path) || QFile::remove(path)) && QFile::copy(written, path);
    if (!ok)
        QTest::qFail(qPrintable(QStringLiteral("cannot write %1").arg(path)), __FILE__, __LINE__);
}
