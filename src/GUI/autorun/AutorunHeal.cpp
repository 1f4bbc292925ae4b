// SPDX-License-Identifier: GPL-3.0-or-later
#include "AutorunHeal.h"

#include "Autorun.h"
#include "Diagnostics.h"
#include "Resources.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <algorithm>
#include <utility>

namespace {

// Repairs a log-on entry whose program is gone, and holds the text handling for the two kinds of
// entry, task XML and Desktop Entry. healLogonEntry gets the registered program from the host,
// lets entryNeedsRepointing decide, asks whether the new path could be replaced by others, and
// only then has the host write. The text functions work on spans: they find the offset and length
// of the command in the original text and replace just that stretch, so the rest stays character
// for character. An empty result from them means there was nothing to read or replace.
void printLine(const QString& line) {
    const QByteArray utf8 = line.toUtf8();
    printDiagnostic(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

// Undoes the string escapes of a Desktop Entry value.
QString unescapedValue(const QString& value) {
    QString text;
    for (qsizetype i = 0; i < value.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept.
        if (value[i] != QLatin1Char('\\') || i + 1 == value.size()) {
            text += value[i];
            continue;
        }
        // Stepping onto the escaped character here consumes it, so two backslashes followed by "n"
        // give one backslash and an "n", not a line break. An unknown escape loses its backslash.
        switch (value[++i].unicode()) {
        case 's':
            text += QLatin1Char(' ');
            break;
        case 'n':
            text += QLatin1Char('\n');
            break;
        case 't':
            text += QLatin1Char('\t');
            break;
        case 'r':
            text += QLatin1Char('\r');
            break;
        default:
            text += value[i];
        }
    }
    return text;
}

// The first argument of an Exec command line and how many characters of the line it takes:
// quoted (with \ escaping the next character) or up to the first blank; "%%" stands for "%".
std::pair<QString, qsizetype> firstArgument(const QString& command) {
    QString argument;
    qsizetype end = 0;
    if (command.startsWith(QLatin1Char('"'))) {
        // An escaped quote is stepped over together with its backslash, so it does not end the
        // argument.
        for (end = 1; end < command.size() && command[end] != QLatin1Char('"'); ++end) {
            if (command[end] == QLatin1Char('\\') && end + 1 < command.size())
                ++end;
            argument += command[end];
        }
        // Counts the closing quote too, but stays within the line when that quote is missing. For
        // "/opt/a b/x" --tray, the closing quote is at 11 and end becomes 12, leaving the blank
        // and --tray as the rest.
        end = std::min(end + 1, command.size());
    } else {
        while (end < command.size() && command[end] != QLatin1Char(' ') &&
               command[end] != QLatin1Char('\t'))
            argument += command[end++];
    }
    // The count refers to the command as written, so "%%" is shortened only in the argument and
    // does not shift the end.
    return {argument.replace(QLatin1String("%%"), QLatin1String("%")), end};
}

// Where the value of the Exec key of the main group lies in the entry: offset and length, or
// none.
std::optional<std::pair<qsizetype, qsizetype>> execValueSpan(const QString& entryText) {
    // The lazy group with the blanks after it keeps trailing white space out of the span,
    // including the carriage return of a CRLF line.
    static const QRegularExpression execKey(QStringLiteral(R"(^Exec\s*=\s*(.*?)\s*$)"));
    bool inMainGroup = false;
    qsizetype lineStart = 0;
    for (const QString& line : entryText.split(u'\n')) {
        if (line.startsWith(QLatin1Char('['))) {
            // Any other group header switches this off again, so an Exec key of a desktop action
            // is not taken for the main one.
            inMainGroup = line.trimmed() == QLatin1String("[Desktop Entry]");
        } else if (inMainGroup) {
            if (const QRegularExpressionMatch exec = execKey.match(line); exec.hasMatch())
                return std::pair(lineStart + exec.capturedStart(1), exec.capturedLength(1));
        }
        // The 1 is the line break that split removed. In "[Desktop Entry]\nExec=foo" the second
        // line starts at 16 and the value at 5 within it, which gives offset 21 and length 3.
        lineStart += line.size() + 1;
    }
    return std::nullopt;
}

// Reads on to the start of the first Exec action's command; false when there is none.
bool readToTaskCommand(QXmlStreamReader& xml) {
    // Names of the elements open at this point, outermost first. Comparing the whole path keeps a
    // Command element elsewhere in the definition from matching.
    QStringList path;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::EndElement) {
            path.removeLast();
        } else if (token == QXmlStreamReader::StartElement) {
            path.append(xml.name().toString());
            if (path.join(u'/') == QLatin1String("Task/Actions/Exec/Command"))
                return true;
        }
    }
    return false;
}

// Where the text of the first Exec action's command lies in a task definition: offset and
// length, or none.
std::optional<std::pair<qsizetype, qsizetype>> taskCommandSpan(const QString& taskXml) {
    QXmlStreamReader xml(taskXml);
    if (!readToTaskCommand(xml))
        return std::nullopt;
    // Must be taken before readElementText moves the reader on: it still stands just behind the
    // start tag, where the text begins.
    const qsizetype start = xml.characterOffset();
    // Called for its movement and its error check; the text is dropped. A child element inside the
    // command raises an error, which ends in none.
    xml.readElementText();
    if (xml.hasError())
        return std::nullopt;
    const qsizetype end = taskXml.lastIndexOf(QLatin1String("</"), xml.characterOffset());
    if (end < start)
        return std::nullopt;
    return std::pair(start, end - start);
}

} // namespace

bool isExecutableFile(const QString& path) {
    const QFileInfo info(path);
    // Folders can carry execute permission too, hence the test for a regular file.
    return !path.isEmpty() && info.isFile() && info.isExecutable();
}

bool entryNeedsRepointing(const std::optional<QString>& registered, const QString& exePath,
                          const LogonEntryHost& host) {
    // No entry, or one that names nothing this could compare with: not ours to change.
    if (!registered || registered->isEmpty() || registered->compare(exePath, host.pathCase) == 0)
        return false;
    // Reached only for a different path, so an entry that already names the running copy is never
    // looked up on disk.
    return !host.isExecutableFile(*registered);
}

void healLogonEntry(const QString& exePath, const LogonEntryHost& host) {
    const std::optional<QString> registered = host.registeredExecutable();
    if (!entryNeedsRepointing(registered, exePath, host))
        return;
    // Asked before anything is written, so a refusal leaves the old entry untouched. From here on
    // registered holds a non-empty path, since entryNeedsRepointing returns false otherwise.
    if (const QString reason = host.replaceableBecause(exePath); !reason.isEmpty()) {
        printLine(QStringLiteral("Autorun left as it is: it starts %1, and %2 is not registered "
                                 "in its place because %3")
                      .arg(*registered, exePath, reason));
        return;
    }
    const int status = host.repoint(exePath);
    if (status == 0)
        printLine(QStringLiteral("Autorun updated: %1 -> %2").arg(*registered, exePath));
    else if (status == AUTORUN_NOT_EXECUTABLE)
        printLine(QStringLiteral("Autorun left as it is: it starts %1, and %2 is not an "
                                 "executable that can be registered")
                      .arg(*registered, exePath));
    // Any other failure has said why in its own line.
}

void healAutorun() {
    // Native separators make the path comparable with what the Windows host reports, which is
    // converted the same way.
    healLogonEntry(QDir::toNativeSeparators(executableFilePath()), logonEntryHost());
}

QString taskCommand(const QString& taskXml) {
    QXmlStreamReader xml(taskXml);
    if (!readToTaskCommand(xml))
        return {};
    QString command = xml.readElementText().trimmed();
    if (xml.hasError())
        return {};
    // A lone quote both starts and ends the text; the length test leaves it as it is.
    if (command.size() >= 2 && command.startsWith(QLatin1Char('"')) &&
        command.endsWith(QLatin1Char('"')))
        command = command.mid(1, command.size() - 2);
    return command;
}

QString withTaskCommand(const QString& taskXml, const QString& exePath) {
    const std::optional<std::pair<qsizetype, qsizetype>> span = taskCommandSpan(taskXml);
    if (!span || span->second == 0)
        return {};
    // The path goes straight into raw XML, so a character such as & has to be escaped first. The
    // span covers the element's whole text, so quotes around the old command go with it.
    return QString(taskXml).replace(span->first, span->second, xmlEscaped(exePath));
}

QString autostartProgram(const QString& entryText) {
    const std::optional<std::pair<qsizetype, qsizetype>> span = execValueSpan(entryText);
    if (!span)
        return {};
    // Two layers are undone in order: the string escapes of the value, then the quoting of the
    // command line. Swapped, a doubled backslash before a quote would be misread.
    return firstArgument(unescapedValue(entryText.mid(span->first, span->second))).first;
}

QString withAutostartProgram(const QString& entryText, const QString& exePath) {
    const std::optional<std::pair<qsizetype, qsizetype>> span = execValueSpan(entryText);
    if (!span)
        return {};
    const QString command = unescapedValue(entryText.mid(span->first, span->second));
    // Starts with the blank after the program, so the new program can be joined to it directly.
    // The escapes were undone to find this point, which is why desktopStringValue is applied again
    // on writing.
    const QString arguments = command.mid(firstArgument(command).second);
    return QString(entryText).replace(span->first, span->second,
                                      desktopExecArgument(exePath) + desktopStringValue(arguments));
}
