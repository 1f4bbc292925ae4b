// SPDX-License-Identifier: GPL-3.0-or-later
// Whom a file's or folder's access control list lets change it: built descriptors for the
// decision, this system's files for reading them.
#include "AutorunExecutableAcl_win.h"
#include "Resources.h"

#include <QDir>
#include <QMap>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <sddl.h>

namespace {

const QString TI = QStringLiteral("S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464");

// Program Files as Windows installs it.
const QString PROGRAM_FILES =
    "D:PAI(A;;FA;;;" + TI + ")(A;CIIO;GA;;;" + TI +
    ")(A;;0x1301bf;;;SY)(A;OICIIO;GA;;;SY)(A;;0x1301bf;;;BA)(A;OICIIO;GA;;;BA)"
    "(A;;0x1200a9;;;BU)(A;OICIIO;GXGR;;;BU)(A;OICIIO;GA;;;CO)(A;;0x1200a9;;;AC)"
    "(A;OICIIO;GXGR;;;AC)(A;;0x1200a9;;;S-1-15-2-2)(A;OICIIO;GXGR;;;S-1-15-2-2)";
// A program's folder below it, with what it inherited.
const QString PROGRAM_FOLDER = "D:AI(A;ID;FA;;;" + TI + ")(A;CIIOID;GA;;;" + TI +
                               ")(A;ID;FA;;;SY)(A;OICIIOID;GA;;;SY)(A;ID;FA;;;BA)"
                               "(A;OICIIOID;GA;;;BA)(A;ID;0x1200a9;;;BU)(A;OICIIOID;GXGR;;;BU)"
                               "(A;OICIIOID;GA;;;CO)";
const QString ADMINS_AND_SYSTEM = QStringLiteral("(A;;FA;;;SY)(A;;FA;;;BA)");
// A volume's root as Windows installs it: Authenticated Users may create folders in it (0x4),
// and modify what is created below it (inherit-only).
const QString VOLUME_ROOT = "D:PAI(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICIIO;GA;;;CO)"
                            "(A;OICI;0x1200a9;;;BU)(A;OICIIO;SDGXGWGR;;;AU)(A;;0x4;;;AU)";
// The executable as an installer running elevated leaves it, inheriting from its folder.
const QString EXECUTABLE =
    "D:AI(A;ID;FA;;;" + TI + ")(A;ID;FA;;;SY)(A;ID;FA;;;BA)(A;ID;0x1200a9;;;BU)";
// An account of the machine that the system cannot name, so that it is printed as its SID.
const QString USER = QStringLiteral("S-1-5-21-1004336348-1177238915-682003330-1001");

const QString EXE = QStringLiteral("C:\\Program Files\\Orvane\\orvane.exe");
const QString FOLDER = QStringLiteral("C:\\Program Files\\Orvane");
const QString PROGRAMS = QStringLiteral("C:\\Program Files");
const QString ROOT = QStringLiteral("C:\\");

// An installed program's path, owner and DACL of each piece: owner "O:" before the DACL.
using Descriptors = QMap<QString, QString>;
Descriptors installed() {
    return {{EXE, "O:BA" + EXECUTABLE},
            {FOLDER, "O:BA" + PROGRAM_FOLDER},
            {PROGRAMS, "O:" + TI + PROGRAM_FILES},
            {ROOT, "O:" + TI + VOLUME_ROOT}};
}

} // namespace

class tst_AutorunAcl : public QObject {
    Q_OBJECT

private slots:
    void foreignModifier_data() {
        QTest::addColumn<QString>("sddl");
        QTest::addColumn<QString>("modifier"); // empty: nobody but administrators and the system
        QTest::newRow("Program Files") << PROGRAM_FILES << "";
        QTest::newRow("program folder, inherited") << PROGRAM_FOLDER << "";
        QTest::newRow("TrustedInstaller owns") << "D:(A;;FA;;;" + TI + ")"
                                               << "";
        QTest::newRow("Users read and execute") << "D:" + ADMINS_AND_SYSTEM + "(A;;0x1200a9;;;BU)"
                                                << "";
        QTest::newRow("Users attributes only") << "D:(A;;0x1200a9;;;BU)(A;;0x100;;;BU)"
                                               << "";
        QTest::newRow("empty DACL") << "D:"
                                    << "";
        // Inherit-only entries reach what is created inside, not the object itself.
        QTest::newRow("inherit-only Users full") << "D:" + ADMINS_AND_SYSTEM + "(A;OICIIO;FA;;;BU)"
                                                 << "";
        QTest::newRow("inheritable Users full, applies too")
            << "D:" + ADMINS_AND_SYSTEM + "(A;OICI;FA;;;BU)"
            << "S-1-5-32-545";
        QTest::newRow("denied is not granted") << "D:(D;;FA;;;BU)"
                                               << "";

        QTest::newRow("Users modify") << "D:" + ADMINS_AND_SYSTEM + "(A;;0x1301bf;;;BU)"
                                      << "S-1-5-32-545";
        QTest::newRow("Everyone write") << "D:" + ADMINS_AND_SYSTEM + "(A;;FW;;;WD)"
                                        << "S-1-1-0";
        QTest::newRow("Authenticated Users modify") << "D:(A;;0x1301bf;;;AU)"
                                                    << "S-1-5-11";
        QTest::newRow("the user's own SID full")
            << "D:" + ADMINS_AND_SYSTEM + "(A;;FA;;;S-1-5-21-1004336348-1177238915-682003330-1001)"
            << "S-1-5-21-1004336348-1177238915-682003330-1001";
        QTest::newRow("CREATOR OWNER, applying") << "D:(A;;GA;;;CO)"
                                                 << "S-1-3-0";
        QTest::newRow("INTERACTIVE add folders") << "D:(A;;0x4;;;IU)"
                                                 << "S-1-5-4";
        QTest::newRow("Users add files") << "D:(A;;0x2;;;BU)"
                                         << "S-1-5-32-545";
        QTest::newRow("Users delete children") << "D:(A;;0x40;;;BU)"
                                               << "S-1-5-32-545";
        QTest::newRow("Users delete") << "D:(A;;SD;;;BU)"
                                      << "S-1-5-32-545";
        QTest::newRow("Users change permissions") << "D:(A;;WD;;;BU)"
                                                  << "S-1-5-32-545";
        QTest::newRow("Users take ownership") << "D:(A;;WO;;;BU)"
                                              << "S-1-5-32-545";
        QTest::newRow("Users generic write") << "D:(A;;GW;;;BU)"
                                             << "S-1-5-32-545";
        QTest::newRow("Users generic all") << "D:(A;;GA;;;BU)"
                                           << "S-1-5-32-545";
        QTest::newRow("no DACL") << "O:BA"
                                 << "S-1-1-0";
    }
    void foreignModifier() {
        QFETCH(QString, sddl);
        QFETCH(QString, modifier);
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        QVERIFY2(ConvertStringSecurityDescriptorToSecurityDescriptorW(
                     reinterpret_cast<const wchar_t*>(sddl.utf16()), SDDL_REVISION_1, &descriptor,
                     nullptr),
                 qPrintable(sddl));
        const QString found = foreignModifierSid(descriptor);
        LocalFree(descriptor);
        QCOMPARE(found, modifier);
    }

    void enclosingFolders_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("folders");
        QTest::newRow("installed") << EXE << QStringList{FOLDER, PROGRAMS, ROOT};
        QTest::newRow("in the root") << "D:\\orvane.exe" << QStringList{"D:\\"};
        QTest::newRow("network share")
            << "\\\\pc\\share\\o\\orvane.exe" << QStringList{"\\\\pc\\share\\o", "\\\\pc\\share"};
    }
    void enclosingFolders() {
        QFETCH(QString, path);
        QFETCH(QStringList, folders);
        QCOMPARE(::enclosingFolders(path), folders);
    }

    // The executable, its folder and every folder up to the volume's root, each with its owner:
    // who else owns one, or may change the executable or its folder, or may rename or remove a
    // folder on the way, could put another program in its place.
    void replaceableOnTheWay_data() {
        QTest::addColumn<Descriptors>("descriptors");
        QTest::addColumn<QString>("reason"); // a pattern of the whole line
        const auto is = [](const QString& text) { return QRegularExpression::escape(text); };
        const auto with = [](const QString& path, const QString& sddl) {
            Descriptors descriptors = installed();
            descriptors[path] = sddl;
            return descriptors;
        };
        QTest::newRow("as installed") << installed() << "";
        QTest::newRow("SYSTEM owns the folder") << with(FOLDER, "O:SY" + PROGRAM_FOLDER) << "";
        QTest::newRow("the user owns the executable")
            << with(EXE, "O:" + USER + EXECUTABLE) << is(USER + " owns " + EXE);
        QTest::newRow("the user owns its folder")
            << with(FOLDER, "O:" + USER + PROGRAM_FOLDER) << is(USER + " owns " + FOLDER);
        QTest::newRow("the user owns Program Files")
            << with(PROGRAMS, "O:" + USER + PROGRAM_FILES) << is(USER + " owns " + PROGRAMS);
        QTest::newRow("the user owns the root")
            << with(ROOT, "O:" + USER + VOLUME_ROOT) << is(USER + " owns " + ROOT);
        QTest::newRow("no owner") << with(PROGRAMS, PROGRAM_FILES)
                                  << ".+ owns " + is(PROGRAMS); // Everyone, in the system's words
        QTest::newRow("its folder: the user may add files")
            << with(FOLDER, "O:BA" + PROGRAM_FOLDER + "(A;;0x2;;;" + USER + ")")
            << is(USER + " may change " + FOLDER);
        QTest::newRow("Program Files: the user may delete children")
            << with(PROGRAMS, "O:" + TI + PROGRAM_FILES + "(A;;0x40;;;" + USER + ")")
            << is(USER + " may change " + PROGRAMS);
        QTest::newRow("Program Files: the user may delete it")
            << with(PROGRAMS, "O:" + TI + PROGRAM_FILES + "(A;;SD;;;" + USER + ")")
            << is(USER + " may change " + PROGRAMS);
        QTest::newRow("the root: the user may delete children")
            << with(ROOT, "O:" + TI + VOLUME_ROOT + "(A;;0x40;;;" + USER + ")")
            << is(USER + " may change " + ROOT);
        QTest::newRow("the root: the user may change its permissions")
            << with(ROOT, "O:" + TI + VOLUME_ROOT + "(A;;WD;;;" + USER + ")")
            << is(USER + " may change " + ROOT);
        // The owner it would make itself may rewrite the DACL.
        QTest::newRow("Program Files: the user may take ownership")
            << with(PROGRAMS, "O:" + TI + PROGRAM_FILES + "(A;;WO;;;" + USER + ")")
            << is(USER + " may change " + PROGRAMS);
        // Creating files or folders beside a folder on the way swaps none of them.
        QTest::newRow("Program Files: the user may add files and folders")
            << with(PROGRAMS, "O:" + TI + PROGRAM_FILES + "(A;;0x6;;;" + USER + ")") << "";
        QTest::newRow("Program Files unreadable")
            << with(PROGRAMS, QString())
            << is("cannot read who may change " + PROGRAMS + ": ") + ".+";
    }
    void replaceableOnTheWay() {
        QFETCH(Descriptors, descriptors);
        QFETCH(QString, reason);
        QStringList read;
        const QString found = replaceableBecause(
            EXE, [&](const QString& path, PSECURITY_DESCRIPTOR* descriptor) -> DWORD {
                read << path;
                const QString sddl = descriptors.value(path);
                if (sddl.isEmpty())
                    return ERROR_ACCESS_DENIED;
                return ConvertStringSecurityDescriptorToSecurityDescriptorW(
                           reinterpret_cast<const wchar_t*>(sddl.utf16()), SDDL_REVISION_1,
                           descriptor, nullptr)
                           ? ERROR_SUCCESS
                           : GetLastError();
            });
        QVERIFY2(
            QRegularExpression(QRegularExpression::anchoredPattern(reason)).match(found).hasMatch(),
            qPrintable(found));
        // Up to the first reason, in order from the executable to the root.
        const QStringList all{EXE, FOLDER, PROGRAMS, ROOT};
        QCOMPARE(read, all.mid(0, read.size()));
        if (reason.isEmpty())
            QCOMPARE(read, all);
    }

    // Built by hand: Wine reads "D:NO_ACCESS_CONTROL" as an empty DACL rather than a NULL one.
    void nullDaclLetsEveryoneChange() {
        SECURITY_DESCRIPTOR descriptor;
        QVERIFY(InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION));
        QVERIFY(SetSecurityDescriptorDacl(&descriptor, TRUE, nullptr, FALSE));
        QCOMPARE(foreignModifierSid(&descriptor), "S-1-1-0");
    }

    // A conditional allow entry (ACCESS_ALLOWED_CALLBACK_ACE, laid out as an allow entry with
    // its condition after the SID) grants Users modify rights. Built by hand: Wine's SDDL
    // parser refuses "XA" entries.
    void callbackAllowEntryCounts() {
        BYTE users[SECURITY_MAX_SID_SIZE];
        DWORD usersSize = sizeof(users);
        QVERIFY(CreateWellKnownSid(WinBuiltinUsersSid, nullptr, users, &usersSize));
        BYTE aclBuffer[256];
        const auto acl = reinterpret_cast<PACL>(aclBuffer);
        QVERIFY(InitializeAcl(acl, sizeof(aclBuffer), ACL_REVISION));
        QVERIFY(AddAccessAllowedAce(acl, ACL_REVISION, 0x1301bf, users));
        void* ace = nullptr;
        QVERIFY(GetAce(acl, 0, &ace));
        static_cast<ACE_HEADER*>(ace)->AceType = ACCESS_ALLOWED_CALLBACK_ACE_TYPE;
        SECURITY_DESCRIPTOR descriptor;
        QVERIFY(InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION));
        QVERIFY(SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE));
        QCOMPARE(foreignModifierSid(&descriptor), "S-1-5-32-545");
    }

    // Read from the system. Wine keeps no access control lists of its own: it derives them from
    // the file modes and lets the file's user change every file.
    void executableReplaceable() {
        const QString exe = QDir::toNativeSeparators(executableFilePath());
        const QString reason = executableReplaceableBecause(exe);
        QVERIFY2(reason.endsWith(" may change " + exe), qPrintable(reason));
    }

    void permissionsUnreadable() {
        QTemporaryDir dir;
        const QString missing = QDir::toNativeSeparators(dir.filePath("missing.exe"));
        const QString reason = executableReplaceableBecause(missing);
        QVERIFY2(reason.startsWith("cannot read who may change " + missing + ": ") &&
                     reason.contains("(0x80070002)"),
                 qPrintable(reason));
    }
};

QTEST_GUILESS_MAIN(tst_AutorunAcl)
#include "tst_autorun_acl_win.moc"
