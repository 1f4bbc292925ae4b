// SPDX-License-Identifier: GPL-3.0-or-later
// The native store is the registry key HKEY_CURRENT_USER\Software\<organization>\<application>:
// each group a subkey, each value a named value, strings as REG_SZ and whole numbers as REG_DWORD
// or REG_QWORD.
#include "window_store.h"

#include <QSettings>
#include <QTest>
#include <algorithm>
#include <optional>
#include <string>
#include <vector>
#include <windows.h>

namespace {

// Gives the tests direct access to a program's per-user registry store. Reading opens the store's
// key and walks it recursively, turning each value into text under a slash-separated name. Writing
// goes either through QSettings, which replaces the whole store, or through the registry API,
// which sets one value with an exact type and bytes. Failures are recorded with QTest, which
// doesn't leave the calling function, so the code must return or skip by itself afterwards, and a
// failed read can still hand back part of the store.
void fail(const QString& message) {
    QTest::qFail(qPrintable(message), __FILE__, __LINE__);
}

// The value as text; absent when it cannot be read.
std::optional<QString> valueText(HKEY key, const std::wstring& name, const QString& where) {
    // Asks twice: the first call, without a buffer, only yields the size in bytes, the second
    // fills a buffer of that size. Any other type, such as REG_BINARY, makes the call fail and so
    // fails the test instead of giving a made-up text.
    DWORD type = 0;
    DWORD size = 0;
    const DWORD accepted = RRF_RT_REG_SZ | RRF_RT_REG_DWORD | RRF_RT_REG_QWORD;
    LSTATUS status = RegGetValueW(key, nullptr, name.c_str(), accepted, &type, nullptr, &size);
    std::vector<BYTE> data(size);
    if (status == ERROR_SUCCESS)
        status = RegGetValueW(key, nullptr, name.c_str(), accepted, &type, data.data(), &size);
    if (status != ERROR_SUCCESS) {
        fail(QStringLiteral("cannot read %1 (type %2): error %3").arg(where).arg(type).arg(status));
        return std::nullopt;
    }
    // Numbers are read as unsigned, so a REG_DWORD holding -1 comes out as "4294967295".
    switch (type) {
    case REG_SZ: // RegGetValueW ends it with a null character
        return QString::fromWCharArray(reinterpret_cast<const wchar_t*>(data.data()));
    case REG_DWORD:
        return QString::number(*reinterpret_cast<const DWORD*>(data.data()));
    default: // REG_QWORD, the only other type accepted
        return QString::number(*reinterpret_cast<const unsigned long long*>(data.data()));
    }
}

// Every value of key and of its subkeys, under the group prefix.
void collect(HKEY key, const QString& prefix, QMap<QString, QString>& result) {
    DWORD subkeys = 0, longestSubkey = 0, values = 0, longestValueName = 0;
    const LSTATUS status =
        RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, &longestSubkey, nullptr, &values,
                         &longestValueName, nullptr, nullptr, nullptr);
    if (status != ERROR_SUCCESS) {
        fail(QStringLiteral("cannot list the group %1: error %2").arg(prefix).arg(status));
        return;
    }
    // The reported lengths leave out the terminating null, hence the extra character. One buffer
    // serves both loops: with a longest subkey of 3 and a longest value name of 20 it holds 21.
    std::vector<wchar_t> name(std::max(longestSubkey, longestValueName) + 1);
    for (DWORD i = 0; i < values; ++i) {
        // Must be set again on each pass: the call takes the buffer's capacity here and overwrites
        // it with the length of the name found.
        DWORD length = static_cast<DWORD>(name.size());
        if (RegEnumValueW(key, i, name.data(), &length, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS) {
            fail(QStringLiteral("cannot list the values of the group %1").arg(prefix));
            return;
        }
        const std::wstring valueName(name.data(), length);
        const QString keyText = prefix + QString::fromStdWString(valueName);
        // An unreadable value has already failed the test; it is left out and the rest are still
        // collected.
        if (const auto text = valueText(key, valueName, keyText))
            result.insert(keyText, *text);
    }
    for (DWORD i = 0; i < subkeys; ++i) {
        DWORD length = static_cast<DWORD>(name.size());
        if (RegEnumKeyExW(key, i, name.data(), &length, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS) {
            fail(QStringLiteral("cannot list the groups in the group %1").arg(prefix));
            return;
        }
        const std::wstring subkeyName(name.data(), length);
        HKEY subkey = nullptr;
        if (RegOpenKeyExW(key, subkeyName.c_str(), 0, KEY_READ, &subkey) != ERROR_SUCCESS) {
            fail(QStringLiteral("cannot open the group %1%2")
                     .arg(prefix, QString::fromStdWString(subkeyName)));
            return;
        }
        // The subkey "app" of the store's key is walked with the prefix "app/", so its value
        // "failsafe_is_on_flag" is entered as "app/failsafe_is_on_flag". The callee leaves the
        // handle open; whoever opened it closes it.
        collect(subkey, prefix + QString::fromStdWString(subkeyName) + u'/', result);
        RegCloseKey(subkey);
    }
}

} // namespace

QMap<QString, QString> storeOnDisk(const QString& organization, const QString& application) {
    const std::wstring path =
        QStringLiteral("Software\\%1\\%2").arg(organization, application).toStdWString();
    HKEY key = nullptr;
    const LSTATUS status = RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key);
    // A missing key is an empty store, not a failure.
    if (status == ERROR_FILE_NOT_FOUND)
        return {};
    if (status != ERROR_SUCCESS) {
        fail(QStringLiteral("cannot open HKEY_CURRENT_USER\\%1: error %2")
                 .arg(QString::fromStdWString(path))
                 .arg(status));
        return {};
    }
    QMap<QString, QString> result;
    collect(key, QString(), result);
    RegCloseKey(key);
    return result;
}

void storeRegistryValue(const QString& organization, const QString& application, const QString& key,
                        unsigned long type, const QByteArray& data) {
    // Splits at the last slash: "app/failsafe_is_on_flag" gives the subkey "app" and the value
    // name "failsafe_is_on_flag". Without a slash the index is -1, so the path stays the store's
    // own key and mid(0) takes the whole name.
    const qsizetype group = key.lastIndexOf(u'/');
    QString path = QStringLiteral("Software\\%1\\%2").arg(organization, application);
    if (group >= 0)
        path += u'\\' + QString(key.left(group)).replace(u'/', u'\\');
    const std::wstring subkey = path.toStdWString();
    const std::wstring name = key.mid(group + 1).toStdWString();
    HKEY handle = nullptr;
    // Opens the key if it exists and otherwise creates it, with any missing parents.
    LSTATUS status = RegCreateKeyExW(HKEY_CURRENT_USER, subkey.c_str(), 0, nullptr, 0,
                                     KEY_SET_VALUE, nullptr, &handle, nullptr);
    if (status == ERROR_SUCCESS) {
        // The bytes go in unconverted, so they must already have the layout of the type: for
        // REG_SZ, UTF-16 with its terminating null.
        status = RegSetValueExW(handle, name.c_str(), 0, type,
                                reinterpret_cast<const BYTE*>(data.constData()),
                                static_cast<DWORD>(data.size()));
        RegCloseKey(handle);
    }
    if (status != ERROR_SUCCESS)
        fail(QStringLiteral("cannot write %1 (type %2): error %3").arg(key).arg(type).arg(status));
}

void replaceStoreOnDisk(const QString& organization, const QString& application,
                        const QList<QPair<QString, QVariant>>& values) {
    // The registry is read afresh by every QSettings object: no copy in this process to avoid.
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, organization, application);
    // Without this, keys that are not in values would survive from the earlier content.
    settings.clear();
    for (const auto& [key, value] : values)
        settings.setValue(key, value);
    // Comes before the status check so that an error while flushing is seen too.
    settings.sync();
    if (settings.status() != QSettings::NoError)
        QTest::qFail("cannot write the store's registry key", __FILE__, __LINE__);
}
