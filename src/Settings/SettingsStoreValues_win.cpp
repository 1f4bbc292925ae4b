// SPDX-License-Identifier: GPL-3.0-or-later
// The native store is the registry: HKEY_CURRENT_USER\Software\<organization>\<application>, each
// group a subkey. QSettings writes it (text as REG_SZ, whole numbers as REG_DWORD); values are
// read here with the registry's own calls, since Qt's reader decodes a serialized type from text
// and from binary data (REG_BINARY), which any program of the user can write there.
#include "SettingsStoreValues.h"

#include <cstring>
#include <optional>
#include <string>
#include <vector>
#include <windows.h>

namespace {

struct RegistryValue {
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

// The value name in the key root\path, or nothing when either is absent or cannot be read.
std::optional<RegistryValue> registryValue(HKEY root, const std::wstring& path,
                                           const std::wstring& name) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return std::nullopt;
    RegistryValue value;
    DWORD size = 0;
    LSTATUS status = RegQueryValueExW(key, name.c_str(), nullptr, &value.type, nullptr, &size);
    // Another program may make the value longer between two calls: asked again at its new size.
    for (int attempt = 0; attempt < 4 && (status == ERROR_SUCCESS || status == ERROR_MORE_DATA);
         ++attempt) {
        value.data.resize(size);
        status =
            RegQueryValueExW(key, name.c_str(), nullptr, &value.type, value.data.data(), &size);
        if (status == ERROR_SUCCESS) {
            value.data.resize(size);
            break;
        }
    }
    RegCloseKey(key);
    if (status != ERROR_SUCCESS)
        return std::nullopt;
    return value;
}

// The data as UTF-16 code units, as Qt takes every type of value but a number.
QString codeUnits(const std::vector<BYTE>& data) {
    QString text(qsizetype(data.size() / 2), Qt::Uninitialized);
    std::memcpy(text.data(), data.data(), size_t(text.size()) * 2);
    return text;
}

} // namespace

QSettings::Format settingsFormat() {
    return QSettings::NativeFormat;
}

StoredValue readStoredValue(const QSettings& settings, const QString& key) {
    const qsizetype group = key.lastIndexOf(u'/');
    const std::wstring name = key.mid(group + 1).toStdWString();
    const QString subkey =
        group < 0 ? QString() : u'\\' + QString(key.left(group)).replace(u'/', u'\\');
    const QString organization = QStringLiteral("Software\\") + settings.organizationName();
    // Where QSettings looks, in its order: the user's values, the user's defaults for the
    // organization, then the machine's.
    for (const HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        for (const QString& path : {organization + u'\\' + settings.applicationName(),
                                    organization + QStringLiteral("\\OrganizationDefaults")}) {
            const auto value = registryValue(root, (path + subkey).toStdWString(), name);
            if (!value)
                continue;
            if (value->type == REG_SZ) {
                const QString text = codeUnits(value->data);
                return StoredValue::fromStoredText(text.left(text.indexOf(QChar(u'\0'))));
            }
            if (value->type == REG_DWORD && value->data.size() == sizeof(qint32)) {
                qint32 number = 0;
                std::memcpy(&number, value->data.data(), sizeof number);
                return StoredValue::plain(QString::number(number));
            }
            return StoredValue::notPlain(codeUnits(value->data));
        }
    }
    return {};
}
