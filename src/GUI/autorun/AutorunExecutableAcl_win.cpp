// SPDX-License-Identifier: GPL-3.0-or-later
#include "AutorunExecutableAcl_win.h"

#include "wmi/ComSupport_win.h"

#include <QDir>
#include <QFileInfo>
#include <aclapi.h>
#include <sddl.h>

namespace {

// Works out from Windows security descriptors whether an account outside a fixed list of three
// could swap an executable, and words the answer as one line. replaceableBecause lists the
// executable and its enclosing folders, fetches a descriptor for each through the reader it is
// given, and stops at the first finding. An empty string means nothing was found, so each failure
// has to yield text: a descriptor that cannot be read gives a reason, and a missing owner or DACL
// is answered with this SID. SIDs stay text throughout and become account names only for the
// message.
const QString EVERYONE_SID = QStringLiteral("S-1-1-0");
// BUILTIN\Administrators, SYSTEM and NT SERVICE\TrustedInstaller.
const QStringList TRUSTED_SIDS = {
    QStringLiteral("S-1-5-32-544"), QStringLiteral("S-1-5-18"),
    QStringLiteral("S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464")};

// The fallback text matches none of TRUSTED_SIDS, so an account that cannot be converted counts as
// foreign. accountName then fails to parse it and returns it as it is, which still reads well in
// the message.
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

// The error code is the return value itself, not something to fetch with GetLastError. On success
// the descriptor is one block that the caller releases with LocalFree.
DWORD readFileSecurity(const QString& path, PSECURITY_DESCRIPTOR* descriptor) {
    return GetNamedSecurityInfoW(reinterpret_cast<const wchar_t*>(path.utf16()), SE_FILE_OBJECT,
                                 OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr,
                                 nullptr, nullptr, nullptr, descriptor);
}

// "C:/", or a share "//server/share", where a volume starts; Qt takes a server for a folder.
bool isVolumeRoot(const QString& path) {
    // "//server/share" leaves two parts and is a root; "//server/share/apps" leaves three and is
    // not.
    if (path.startsWith(QLatin1String("//")))
        return path.mid(2).split(u'/', Qt::SkipEmptyParts).size() <= 2;
    return QDir(path).isRoot();
}

} // namespace

QString foreignModifierSid(PSECURITY_DESCRIPTOR descriptor, ACCESS_MASK rights) {
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL dacl = nullptr;
    // A null DACL grants everyone full access, whereas a DACL with no entries grants nobody
    // anything: that one passes this test, skips the loop and gives an empty result.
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
        // One shared bit is enough. With MODIFYING_RIGHTS, a read and execute mask of 0x1200A9
        // gives 0 and is passed over, while a modify mask of 0x1301BF gives 0x10006 (delete,
        // append, write) and counts.
        if (!(allowed->Mask & rights))
            continue;
        const QString sid = sidString(&allowed->SidStart);
        if (!TRUSTED_SIDS.contains(sid))
            return sid;
    }
    return {};
}

QString foreignOwnerSid(PSECURITY_DESCRIPTOR descriptor) {
    PSID owner = nullptr;
    BOOL defaulted = FALSE;
    if (!GetSecurityDescriptorOwner(descriptor, &owner, &defaulted) || !owner)
        return EVERYONE_SID;
    const QString sid = sidString(owner);
    return TRUSTED_SIDS.contains(sid) ? QString() : sid;
}

QStringList enclosingFolders(const QString& nativePath) {
    QStringList folders;
    QString path = QDir::fromNativeSeparators(nativePath);
    for (;;) {
        const QString parent = QFileInfo(path).path();
        // Ends the walk where no volume root turns up: a bare file name has "." as its parent and
        // gives an empty list, and a path that is its own parent would otherwise loop forever.
        if (parent == path || parent == QLatin1String("."))
            break;
        folders << QDir::toNativeSeparators(parent);
        if (isVolumeRoot(parent))
            break;
        path = parent;
    }
    return folders;
}

QString replaceableBecause(const QString& exePath, const SecurityReader& read) {
    const QStringList folders = enclosingFolders(exePath);
    QStringList objects{exePath};
    objects << folders;
    // The order matters, as index 0 is the executable and index 1 its own folder. For
    // C:\Apps\Orvane\orvane.exe, the indexes 2 and 3 are C:\Apps and C:\, which are held to
    // REPLACING_RIGHTS only.
    for (qsizetype index = 0; index < objects.size(); ++index) {
        const QString& path = objects[index];
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        if (const DWORD error = read(path, &descriptor); error != ERROR_SUCCESS)
            return QStringLiteral("cannot read who may change %1: %2")
                .arg(path, QString::fromStdString(hresultText(HRESULT_FROM_WIN32(error))));
        // The executable and its own folder, where a library beside it would be loaded too;
        // above them, what lets a folder on the way be swapped.
        const QString modifier =
            foreignModifierSid(descriptor, index < 2 ? MODIFYING_RIGHTS : REPLACING_RIGHTS);
        const QString owner = foreignOwnerSid(descriptor);
        // Both results are QString copies by now, so the descriptor can go before any of the
        // returns below.
        LocalFree(descriptor);
        if (!modifier.isEmpty())
            return QStringLiteral("%1 may change %2").arg(accountName(modifier), path);
        if (!owner.isEmpty())
            return QStringLiteral("%1 owns %2").arg(accountName(owner), path);
    }
    return {};
}

QString executableReplaceableBecause(const QString& exePath) {
    return replaceableBecause(exePath, readFileSecurity);
}
