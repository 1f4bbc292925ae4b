// SPDX-License-Identifier: GPL-3.0-or-later
#include "Autorun.h"

#include "AutorunHeal.h"
#include "Diagnostics.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <algorithm>
#include <optional>

namespace {

void printLine(const QString& line) {
    // Kept in a local because the string_view only points into these bytes and must not outlive
    // them.
    const QByteArray utf8 = line.toUtf8();
    printDiagnostic(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

// On failure the diagnostic line is already printed here, so callers just return their status.
std::optional<QString> readTemplate(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        printLine(QStringLiteral("Could not read autorun template %1: %2")
                      .arg(QDir::toNativeSeparators(path), file.errorString()));
        return std::nullopt;
    }
    QString text = QString::fromUtf8(file.readAll());
    // A leading byte order mark would stand before the XML declaration and keep taskDefinitionXml
    // from finding it at the start of the text.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return text;
}

// Written whole or not at all: a half-written entry would register nonsense.
bool writeFile(const QString& path, const QByteArray& content, const QString& what) {
    QString reason;
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        reason = QStringLiteral("cannot create its directory");
    } else {
        // QSaveFile writes to a temporary file and puts it in place of the target only on commit.
        // A failed open, a short write or a failed commit therefore leaves an existing entry as it
        // was.
        QSaveFile file(path);
        if (file.open(QIODevice::WriteOnly) && file.write(content) == content.size() &&
            file.commit())
            return true;
        reason = file.errorString();
    }
    printLine(QStringLiteral("Could not write %1 %2: %3")
                  .arg(what, QDir::toNativeSeparators(path), reason));
    return false;
}

} // namespace

// Goes through the text once, so the ampersands it writes itself are not escaped a second time.
QString xmlEscaped(const QString& text) {
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&':
            escaped += QLatin1String("&amp;");
            break;
        case '<':
            escaped += QLatin1String("&lt;");
            break;
        case '>':
            escaped += QLatin1String("&gt;");
            break;
        case '"':
            escaped += QLatin1String("&quot;");
            break;
        case '\'':
            escaped += QLatin1String("&apos;");
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

// Escapes in two layers, in the reverse of the order in which a launcher undoes them: first the
// argument quoting, then the string value. In /opt/my app/$x the space calls for quotes, the
// dollar sign gets a backslash, and desktopStringValue doubles that backslash, giving "/opt/my
// app/\\$x" with the quotes included.
QString desktopExecArgument(const QString& path) {
    // Characters that make the launcher split or interpret an unquoted argument.
    static const QString reserved = QStringLiteral(" \t\n\r\"'\\><~|&;$*?#()`");
    // An empty path is quoted as well, since without the quotes there would be no argument at all.
    const bool quoted = path.isEmpty() || std::any_of(path.begin(), path.end(),
                                                      [](QChar c) { return reserved.contains(c); });
    QString argument;
    for (const QChar c : path) {
        if (quoted && QStringLiteral("\"`$\\").contains(c))
            argument += QLatin1Char('\\');
        // A percent sign starts a field code in an Exec key, quoted or not, so it is doubled in
        // both cases. It does not call for quotes by itself.
        argument += c == QLatin1Char('%') ? QStringLiteral("%%") : QString(c);
    }
    if (quoted)
        argument = QLatin1Char('"') + argument + QLatin1Char('"');

    // The value is a string as well, whose own escapes are undone before the argument quoting.
    return desktopStringValue(argument);
}

// Entries hold one key per line, so a raw line break in a value would end it early and turn the
// rest into a line of its own.
QString desktopStringValue(const QString& text) {
    QString value;
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '\\':
            value += QLatin1String("\\\\");
            break;
        case '\n':
            value += QLatin1String("\\n");
            break;
        case '\t':
            value += QLatin1String("\\t");
            break;
        case '\r':
            value += QLatin1String("\\r");
            break;
        default:
            value += c;
        }
    }
    return value;
}

// The path goes in first, but it cannot bring in a user placeholder of its own: xmlEscaped has
// already replaced the angle brackets that one would need.
QString fillTaskTemplate(QString text, const QString& exePath, const QString& userId) {
    return text.replace(EXE_FILE_PATH_PLACEHOLDER, xmlEscaped(exePath))
        .replace(USER_ID_PLACEHOLDER, xmlEscaped(userId));
}

// The argument arrives with any quotes it needs, so the template must hold the placeholder without
// quotes around it.
QString fillAutostartTemplate(QString text, const QString& exePath) {
    return text.replace(EXE_FILE_PATH_PLACEHOLDER, desktopExecArgument(exePath));
}

bool hasExeSuffix(const QString& path) {
    return path.endsWith(QLatin1String(".exe"), Qt::CaseSensitive);
}

// Drops the declaration the text starts with, if there is one, and puts the UTF-16 one in its
// place. Two declarations, or one naming the encoding of the template file, would not fit the text
// handed over. The dot also matches line breaks, so a declaration spread over several lines is
// found.
QString taskDefinitionXml(const QString& xml) {
    static const QRegularExpression declaration(QStringLiteral(R"(^\s*<\?xml\b.*?\?>)"),
                                                QRegularExpression::DotMatchesEverythingOption);
    QString text = xml;
    text.remove(declaration);
    return text.prepend(QStringLiteral(R"(<?xml version="1.0" encoding="UTF-16"?>)"));
}

// The checks run from the program to the template, and each returns before the host is asked to
// register anything. From there on the result is the host's own status.
int addLogonTask(const QString& exePath, const QString& userId, const QString& templatePath,
                 const LogonTaskHost& host) {
    if (!hasExeSuffix(exePath))
        return AUTORUN_NOT_EXECUTABLE;
    // An empty reason means the executable may be registered; any other text is printed as the
    // explanation for refusing.
    if (const QString reason = host.replaceableBecause(exePath); !reason.isEmpty()) {
        printLine(
            QStringLiteral("Refusing to register the log-on task for %1: %2").arg(exePath, reason));
        return AUTORUN_EXECUTABLE_REPLACEABLE;
    }
    const std::optional<QString> text = readTemplate(templatePath);
    if (!text)
        return AUTORUN_TEMPLATE_UNUSABLE;
    // An unknown account matters only if the template asks for one. Filling in empty text would
    // leave the task without the account it is meant for, so this stops first.
    if (userId.isEmpty() && text->contains(USER_ID_PLACEHOLDER)) {
        printLine(QStringLiteral("Could not fill autorun template %1: the user account is unknown")
                      .arg(QDir::toNativeSeparators(templatePath)));
        return AUTORUN_TEMPLATE_UNUSABLE;
    }
    // Handed over in memory: no file stands between filling and registering for another
    // program to swap.
    return host.registerDefinition(taskDefinitionXml(fillTaskTemplate(*text, exePath, userId)));
}

int repointLogonTask(const QString& exePath, const QString& definitionXml,
                     const std::function<int(const QString& definitionXml)>& registerDefinition) {
    if (!hasExeSuffix(exePath))
        return AUTORUN_NOT_EXECUTABLE;
    const QString repointed = withTaskCommand(definitionXml, exePath);
    // Empty text is how withTaskCommand says that it found no command to replace; registering it
    // would hand over an empty definition.
    if (repointed.isEmpty()) {
        printLine(QStringLiteral("Could not update the log-on task %1: its definition names no "
                                 "command")
                      .arg(AUTORUN_TASK_NAME));
        return 1;
    }
    // The definition may come with a declaration of its own, so it passes through the same
    // replacement as a filled template.
    return registerDefinition(taskDefinitionXml(repointed));
}

int addAutostartEntry(const QString& exePath, const QString& templatePath, const QString& entryPath,
                      const std::function<QString(const QString& exePath)>& replaceableBecause) {
    if (!isExecutableFile(exePath))
        return AUTORUN_NOT_EXECUTABLE;
    const QFileInfo exe(exePath);
    if (const QString reason = replaceableBecause(exe.absoluteFilePath()); !reason.isEmpty()) {
        printLine(QStringLiteral("Refusing to register the autostart entry for %1: %2")
                      .arg(exe.absoluteFilePath(), reason));
        return AUTORUN_EXECUTABLE_REPLACEABLE;
    }
    const std::optional<QString> text = readTemplate(templatePath);
    if (!text)
        return AUTORUN_TEMPLATE_UNUSABLE;
    // Writing the entry is the registration itself, so its failure is a failed "add".
    if (!writeFile(entryPath, fillAutostartTemplate(*text, exe.absoluteFilePath()).toUtf8(),
                   QStringLiteral("autostart entry")))
        return 1;
    return 0;
}

// Reads the entry, swaps the program in memory and writes the whole file back through writeFile,
// so a failure at any step leaves the old entry in place.
int repointAutostartEntry(const QString& exePath, const QString& entryPath) {
    if (!isExecutableFile(exePath))
        return AUTORUN_NOT_EXECUTABLE;
    QFile file(entryPath);
    if (!file.open(QIODevice::ReadOnly)) {
        printLine(QStringLiteral("Could not read autostart entry %1: %2")
                      .arg(QDir::toNativeSeparators(entryPath), file.errorString()));
        return 1;
    }
    const QString repointed = withAutostartProgram(QString::fromUtf8(file.readAll()),
                                                   QFileInfo(exePath).absoluteFilePath());
    // Closed before writeFile replaces the file at this same path, since some systems refuse to
    // replace a file that is still open.
    file.close();
    if (repointed.isEmpty()) {
        printLine(QStringLiteral("Could not update autostart entry %1: it has no Exec key")
                      .arg(QDir::toNativeSeparators(entryPath)));
        return 1;
    }
    return writeFile(entryPath, repointed.toUtf8(), QStringLiteral("autostart entry")) ? 0 : 1;
}

int removeAutostartEntry(const QString& entryPath) {
    const QFileInfo entry(entryPath);
    // exists follows symbolic links and says no for one whose target is gone; the second test lets
    // such a link still be removed. A missing entry returns 1 without a diagnostic line.
    if (!entry.exists() && !entry.isSymLink())
        return 1;
    QFile file(entryPath);
    // For a symbolic link this deletes the link and leaves its target alone.
    if (!file.remove()) {
        printLine(QStringLiteral("Could not remove autostart entry %1: %2")
                      .arg(QDir::toNativeSeparators(entryPath), file.errorString()));
        return 1;
    }
    return 0;
}
