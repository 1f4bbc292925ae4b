// SPDX-License-Identifier: GPL-3.0-or-later
// What orvane.exe carries for Windows itself (manifest, version information, icon), read back from
// the built file through the same Win32 calls the system's loader and Explorer use.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTest>
#include <QXmlStreamReader>
#include <QtEndian>
#include <cstring>
#include <windows.h>

namespace {

// The manifest mixes elements of several XML namespaces, so the tests match an element by
// namespace and local name together; the prefixes chosen in the manifest make no difference.
const QString ASM_V1 = QStringLiteral("urn:schemas-microsoft-com:asm.v1");
const QString ASM_V3 = QStringLiteral("urn:schemas-microsoft-com:asm.v3");
const QString COMPATIBILITY = QStringLiteral("urn:schemas-microsoft-com:compatibility.v1");
const QString SETTINGS_2005 =
    QStringLiteral("http://schemas.microsoft.com/SMI/2005/WindowsSettings");
const QString SETTINGS_2016 =
    QStringLiteral("http://schemas.microsoft.com/SMI/2016/WindowsSettings");

QString binaryPath() {
    // ctest passes a Unix path under Wine; resolving it gives the drive's native form.
    return QDir::toNativeSeparators(
        QFileInfo(qEnvironmentVariable("ORVANE_BINARY")).absoluteFilePath());
}

// The wide-character Win32 calls take UTF-16, which wchar_t holds on Windows. A pointer from
// wide(x).c_str() lives only until the end of the full expression: pass it straight to a call, and
// keep the string itself where the pointer is needed again, as versionStrings does with its path.
std::wstring wide(const QString& text) {
    return text.toStdWString();
}

// Takes type before name, the reverse of FindResourceW. The bytes are copied out of the mapped
// module, so the result stays valid after FreeLibrary, which the client's test relies on. A
// resource that is absent or cannot be loaded gives an empty array.
QByteArray resourceBytes(HMODULE module, LPCWSTR type, LPCWSTR name) {
    HRSRC found = FindResourceW(module, name, type);
    if (!found)
        return {};
    HGLOBAL loaded = LoadResource(module, found);
    const void* data = loaded ? LockResource(loaded) : nullptr;
    if (!data)
        return {};
    return QByteArray(static_cast<const char*>(data),
                      static_cast<qsizetype>(SizeofResource(module, found)));
}

// Integer ids as numbers, named resources as "name".
BOOL CALLBACK collectName(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR names) {
    auto* list = reinterpret_cast<QStringList*>(names);
    // An integer id arrives as the pointer value itself, below 0x10000, and must not be
    // dereferenced: id 1 becomes "1". Only other values point to a string.
    list->append(IS_INTRESOURCE(name) ? QString::number(reinterpret_cast<quintptr>(name))
                                      : QString::fromWCharArray(name));
    // TRUE asks for the next resource; FALSE would end the enumeration after the first, and a
    // second manifest would go unnoticed.
    return TRUE;
}

QStringList resourceNames(HMODULE module, LPCWSTR type) {
    QStringList names;
    // The callback runs before this call returns, so handing it the address of a local list is
    // sound. The call's result is not looked at: a type with no resources leaves the list empty,
    // and callers judge by that.
    EnumResourceNamesW(module, type, collectName, reinterpret_cast<LONG_PTR>(&names));
    return names;
}

BOOL CALLBACK countLanguage(HMODULE, LPCWSTR, LPCWSTR, WORD, LONG_PTR count) {
    ++*reinterpret_cast<int*>(count);
    return TRUE;
}

} // namespace

// The program file is mapped once in initTestCase, and its handle and manifest bytes are then
// shared, read-only, by the tests, which therefore do not depend on each other's order. The
// manifest tests parse the stored bytes, the icon test looks up resources through the handle, and
// the version test opens the file by its path. The client is a second file, which its own test
// loads and frees.
class TestWindowsResources : public QObject {
    Q_OBJECT

    HMODULE _exe = nullptr;
    // A copy of the manifest resource, empty if there is none; exactlyOneManifest checks for that.
    QByteArray _manifest;

private slots:
    void initTestCase() {
        QVERIFY2(qEnvironmentVariableIsSet("ORVANE_BINARY"), "ORVANE_BINARY names no program");
        // Mapped as data, the program is neither run nor are its imports loaded, so the
        // administrative rights it asks for play no part here. The handle serves for resource
        // lookups, not for calling into the module.
        _exe = LoadLibraryExW(wide(binaryPath()).c_str(), nullptr,
                              LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        QVERIFY2(_exe, qPrintable(QStringLiteral("%1 cannot be loaded: error %2")
                                      .arg(binaryPath())
                                      .arg(GetLastError())));
        _manifest = resourceBytes(_exe, RT_MANIFEST, CREATEPROCESS_MANIFEST_RESOURCE_ID);
    }

    void cleanupTestCase() {
        if (_exe)
            FreeLibrary(_exe);
    }

    // A toolchain's default manifest beside ours would leave the loader to pick one.
    void exactlyOneManifest() {
        QCOMPARE(resourceNames(_exe, RT_MANIFEST), QStringList{QStringLiteral("1")});
        int languages = 0;
        // A single id can hold one resource per language, which the list of names shows only once;
        // hence the separate count.
        EnumResourceLanguagesW(_exe, RT_MANIFEST, CREATEPROCESS_MANIFEST_RESOURCE_ID, countLanguage,
                               reinterpret_cast<LONG_PTR>(&languages));
        QCOMPARE(languages, 1);
        QVERIFY(!_manifest.isEmpty());
    }

    // Each row is one value that manifest() must find among the matching elements. The comparison
    // is exact, so a list such as the DPI modes must keep its order and spelling.
    void manifest_data() {
        QTest::addColumn<QString>("ns");
        QTest::addColumn<QString>("element");
        QTest::addColumn<QString>("attribute"); // empty: the element's text
        QTest::addColumn<QString>("expected");
        QTest::newRow("administrative rights") << ASM_V3 << "requestedExecutionLevel"
                                               << "level"
                                               << "requireAdministrator";
        QTest::newRow("no UI access") << ASM_V3 << "requestedExecutionLevel"
                                      << "uiAccess"
                                      << "false";
        QTest::newRow("Windows 10 and 11") << COMPATIBILITY << "supportedOS"
                                           << "Id"
                                           << "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}";
        QTest::newRow("per-monitor DPI awareness V2, else V1") << SETTINGS_2016 << "dpiAwareness"
                                                               << ""
                                                               << "PerMonitorV2,PerMonitor";
        QTest::newRow("per-monitor DPI awareness before Windows 10") << SETTINGS_2005 << "dpiAware"
                                                                     << ""
                                                                     << "true/pm";
        QTest::newRow("common controls 6") << ASM_V1 << "assemblyIdentity"
                                           << "name"
                                           << "Microsoft.Windows.Common-Controls";
    }

    // The client: one manifest that asks for no elevation, so that a prompt or a script runs it
    // as it is, and a console program, so that the prompt waits for its answer.
    void clientRunsAsInvokerInAConsole() {
        const QString client = qEnvironmentVariable("ORVANE_CLIENT");
        const HMODULE exe =
            LoadLibraryExW(wide(client).c_str(), nullptr,
                           LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        QVERIFY2(exe, qPrintable(client));
        const QByteArray manifest =
            resourceBytes(exe, RT_MANIFEST, CREATEPROCESS_MANIFEST_RESOURCE_ID);
        const QStringList names = resourceNames(exe, RT_MANIFEST);
        // Freed before the first comparison, because a failing QCOMPARE returns from the function
        // at once. The manifest and the names are copies and outlive the module.
        FreeLibrary(exe);
        QCOMPARE(names, QStringList{QStringLiteral("1")});
        // Collecting every level and comparing the whole list also fails on a second
        // requestedExecutionLevel, even one with the same value.
        QStringList levels;
        QXmlStreamReader xml(manifest);
        while (!xml.atEnd())
            if (xml.readNext() == QXmlStreamReader::StartElement && xml.namespaceUri() == ASM_V3 &&
                xml.name() == u"requestedExecutionLevel")
                levels << xml.attributes().value(QStringLiteral("level")).toString();
        QCOMPARE(levels, QStringList{QStringLiteral("asInvoker")});
        // The subsystem, from the PE headers as Windows documents them.
        QFile file(client);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The headers stand at the front of the file. The check below needs the bytes up to
        // peOffset + 94 (24 + 68 and the 2-byte field): with a peOffset of 128 it reads bytes 220
        // and 221.
        const QByteArray image = file.read(4096);
        const auto peOffset = qFromLittleEndian<quint32>(image.constData() + 0x3c);
        // The optional header follows the 4-byte signature and the 20-byte file header; its
        // Subsystem field is at offset 68.
        QCOMPARE(qFromLittleEndian<quint16>(image.constData() + peOffset + 24 + 68),
                 quint16(IMAGE_SUBSYSTEM_WINDOWS_CUI));
    }

    void manifest() {
        QFETCH(QString, ns);
        QFETCH(QString, element);
        QFETCH(QString, attribute);
        QFETCH(QString, expected);
        // Every value of the attribute (or the text) of the elements ns:element.
        QStringList values;
        QXmlStreamReader xml(_manifest);
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement || xml.namespaceUri() != ns ||
                xml.name() != element)
                continue;
            // readElementText moves the reader on to the element's end tag, and reports an error
            // if it meets a child element. A missing attribute adds an empty string, which then
            // shows up in the failure message.
            values.append(attribute.isEmpty() ? xml.readElementText().trimmed()
                                              : xml.attributes().value(attribute).toString());
        }
        // atEnd is also true after a parse error, so without this check a malformed manifest would
        // merely look like one with fewer elements.
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
        // One match is enough, since an element may occur more than once: assemblyIdentity can
        // name the program as well as a library it depends on.
        QVERIFY2(values.contains(expected),
                 qPrintable(QStringLiteral("%1: %2").arg(element, values.join(u", "))));
    }

    // Qt 6 runs on Windows 10 and later only: no older system may be claimed.
    void onlyWindows10AndLater() {
        QStringList ids;
        QXmlStreamReader xml(_manifest);
        while (!xml.atEnd()) {
            if (xml.readNext() == QXmlStreamReader::StartElement &&
                xml.namespaceUri() == COMPATIBILITY && xml.name() == QLatin1String("supportedOS"))
                ids.append(xml.attributes().value(QLatin1String("Id")).toString());
        }
        QCOMPARE(ids, QStringList{QStringLiteral("{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}")});
    }

    // The version appears here as text and again as numbers at the end of versionStrings; a new
    // version has to change both.
    void versionStrings_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        QTest::newRow("product") << "ProductName"
                                 << "Orvane";
        QTest::newRow("product version") << "ProductVersion"
                                         << "1.6.2";
        QTest::newRow("file version") << "FileVersion"
                                      << "1.6.2";
        QTest::newRow("file name") << "OriginalFilename"
                                   << "orvane.exe";
        QTest::newRow("publisher") << "CompanyName"
                                   << "The Orvane developers";
        QTest::newRow("copyright") << "LegalCopyright"
                                   << "Copyright (C) 2026 The Orvane developers. GPL-3.0-or-later.";
    }

    void versionStrings() {
        QFETCH(QString, key);
        QFETCH(QString, expected);
        const std::wstring path = wide(binaryPath());
        DWORD ignored = 0;
        const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
        QVERIFY2(size > 0, "no version information");
        // VerQueryValueW returns pointers into this buffer, so it must stay alive and unchanged
        // while found is in use.
        QByteArray info(static_cast<qsizetype>(size), '\0');
        QVERIFY(GetFileVersionInfoW(path.c_str(), 0, size, info.data()));

        struct Translation {
            WORD language;
            WORD codePage;
        };
        void* found = nullptr;
        UINT length = 0;
        QVERIFY(VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation", &found, &length));
        QVERIFY(length >= sizeof(Translation));
        Translation first{};
        std::memcpy(&first, found, sizeof first);
        // The strings are filed under language and code page, each as four hexadecimal digits with
        // leading zeros: 0x0409 and 0x04b0 give \StringFileInfo\040904b0\ProductName. The first
        // translation listed is the one used.
        const QString block = QStringLiteral("\\StringFileInfo\\%1%2\\%3")
                                  .arg(first.language, 4, 16, QLatin1Char('0'))
                                  .arg(first.codePage, 4, 16, QLatin1Char('0'))
                                  .arg(key);
        QVERIFY2(VerQueryValueW(info.data(), wide(block).c_str(), &found, &length),
                 qPrintable(block));
        QCOMPARE(QString::fromWCharArray(static_cast<const wchar_t*>(found)), expected);

        // The numeric version, which installers compare, says the same.
        QVERIFY(VerQueryValueW(info.data(), L"\\", &found, &length));
        QCOMPARE(length, UINT(sizeof(VS_FIXEDFILEINFO)));
        VS_FIXEDFILEINFO fixed{};
        std::memcpy(&fixed, found, sizeof fixed);
        // MAKELONG takes the low word first, so 1.6 is MAKELONG(6, 1), or 0x00010006, and the
        // remaining 2.0 is MAKELONG(0, 2), or 0x00020000.
        QCOMPARE(fixed.dwProductVersionMS, DWORD(MAKELONG(6, 1)));
        QCOMPARE(fixed.dwProductVersionLS, DWORD(MAKELONG(0, 2)));
        QCOMPARE(fixed.dwFileVersionMS, fixed.dwProductVersionMS);
        QCOMPARE(fixed.dwFileVersionLS, fixed.dwProductVersionLS);
        QCOMPARE(fixed.dwFileType, DWORD(VFT_APP));
    }

    // The group Explorer shows: every size from the tray's 16 to the large tiles' 256, each one
    // an image Windows can decode.
    void icon() {
        // The first group is looked up by number below, so it needs an integer id; a text name
        // would convert to 0.
        const QStringList groups = resourceNames(_exe, RT_GROUP_ICON);
        QVERIFY2(!groups.isEmpty(), "no icon group");
        const QByteArray group =
            resourceBytes(_exe, RT_GROUP_ICON, MAKEINTRESOURCEW(groups.first().toUShort()));
        // GRPICONDIR: reserved, type 1, count; then 14-byte entries, the resource id last.
        QVERIFY(group.size() >= 6);
        WORD header[3];
        std::memcpy(header, group.constData(), sizeof header);
        QCOMPARE(header[1], WORD(1));
        const int count = header[2];
        // Six entries, for example, make 6 + 14 * 6 = 90 bytes. The exact match keeps the loop's
        // reads within the group.
        QCOMPARE(group.size(), 6 + 14 * count);

        QSet<int> sizes;
        for (int i = 0; i < count; ++i) {
            const char* entry = group.constData() + 6 + 14 * i;
            // The width is a single byte: read as signed, 128 and above would turn negative, and
            // 256 does not fit, so the format stores it as 0.
            const int width = static_cast<unsigned char>(entry[0]);
            WORD id = 0;
            std::memcpy(&id, entry + 12, sizeof id);
            const int pixels = width == 0 ? 256 : width;
            sizes.insert(pixels);

            QByteArray image = resourceBytes(_exe, RT_ICON, MAKEINTRESOURCEW(id));
            QVERIFY2(!image.isEmpty(),
                     qPrintable(QStringLiteral("no image for %1 px").arg(pixels)));
            // TRUE asks for an icon rather than a cursor. The handle belongs to the test, which
            // destroys it after the check.
            HICON decoded = CreateIconFromResourceEx(reinterpret_cast<PBYTE>(image.data()),
                                                     static_cast<DWORD>(image.size()), TRUE,
                                                     0x00030000, pixels, pixels, LR_DEFAULTCOLOR);
            QVERIFY2(decoded,
                     qPrintable(QStringLiteral("%1 px: error %2").arg(pixels).arg(GetLastError())));
            DestroyIcon(decoded);
        }
        // As a set, several images of one width count once, while a missing or an additional size
        // fails.
        QCOMPARE(sizes, (QSet<int>{16, 24, 32, 48, 64, 256}));
    }
};

// No GUI application object is needed: the icons are decoded by Win32 calls, not by Qt.
QTEST_GUILESS_MAIN(TestWindowsResources)
#include "tst_windows_resources.moc"
