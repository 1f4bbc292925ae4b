// SPDX-License-Identifier: GPL-3.0-or-later
#include "AutorunExecutableAcl_win.h"

#include "wmi/ComSupport_win.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <aclapi.h>
#include <sddl.h>

namespace {

// Rights that let their holder put other code where the executable is: change the file's
// content, delete or rename it, add files to its folder, or grant itself any of these.
constexpr ACCESS_MASK MODIFYING_RIGHTS = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_DELETE_CHILD |
                                         DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE |
                                         GENERIC_ALL;

const QString EVERYONE_SID = QStringLiteral("S-1-1-0");
// BUILTIN\Administrators, SYSTEM and NT SERVICE\TrustedInstaller.
const QStringList TRUSTED_SIDS = {
    QStringLiteral("S-1-5-32-544"), QStringLiteral("S-1-5-18"),
    QStringLiteral("S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464")};

QString sidString(PSID sid) {
    wchar_t* text = nullptr;
    if (!ConvertSidToStringSidW(sid, &text))
        return QStringLiteral("an unreadable account");
    const QString result = QString::fromWCharArray(text);
    LocalFree(text);
    return result;
}

// "DOMAIN\name" where the system knows the account, else the SID itself.
QString accountName(const QString& sid) {
    PSID binary = nullptr;
    if (!ConvertStringSidToSidW(reinterpret_cast<const wchar_t*>(sid.utf16()), &binary))
        return sid;
    wchar_t name[256];
    wchar_t domain[256];
    DWORD nameSize = 256;
    DWORD domainSize = 256;
    SID_NAME_USE use;
    const bool known =
        LookupAccountSidW(nullptr, binary, name, &nameSize, domain, &domainSize, &use);
    LocalFree(binary);
    if (!known)
        return sid;
    return domainSize == 0
               ? QString::fromWCharArray(name)
               : QString::fromWCharArray(domain) + u'\\' + QString::fromWCharArray(name);
}

} // namespace

QString foreignModifierSid(PSECURITY_DESCRIPTOR descriptor) {
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL dacl = nullptr;
    if (!GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted) || !present || !dacl)
        return EVERYONE_SID;
    for (DWORD index = 0; index < dacl->AceCount; ++index) {
        void* ace = nullptr;
        if (!GetAce(dacl, index, &ace))
            return EVERYONE_SID;
        const auto* header = static_cast<const ACE_HEADER*>(ace);
        if (header->AceFlags & INHERIT_ONLY_ACE)
            continue;
        // A conditional entry grants under conditions nobody here evaluates: it counts.
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE &&
            header->AceType != ACCESS_ALLOWED_CALLBACK_ACE_TYPE)
            continue;
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        if (!(allowed->Mask & MODIFYING_RIGHTS))
            continue;
        const QString sid = sidString(&allowed->SidStart);
        if (!TRUSTED_SIDS.contains(sid))
            return sid;
    }
    return {};
}

QString executableReplaceableBecause(const QString& exePath) {
    const QString folder = QDir::toNativeSeparators(QFileInfo(exePath).absolutePath());
    for (const QString& path : {exePath, folder}) {
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        const DWORD error = GetNamedSecurityInfoW(reinterpret_cast<const wchar_t*>(path.utf16()),
                                                  SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                                  nullptr, nullptr, nullptr, nullptr, &descriptor);
        if (error != ERROR_SUCCESS)
            return QStringLiteral("cannot read who may change %1: %2")
                .arg(path, QString::fromStdString(hresultText(HRESULT_FROM_WIN32(error))));
        const QString sid = foreignModifierSid(descriptor);
        LocalFree(descriptor);
        if (!sid.isEmpty())
            return QStringLiteral("%1 may change %2").arg(accountName(sid), path);
    }
    return {};
}
