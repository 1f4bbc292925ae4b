// SPDX-License-Identifier: GPL-3.0-or-later
#include "AutorunHeal.h"

#include "Autorun.h"
#include "Diagnostics.h"

#include <QRegularExpression>
#include <QXmlStreamReader>

namespace {

void printLine(const QString& line) {
    const QByteArray utf8 = line.toUtf8();
    printDiagnostic(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

// Undoes the string escapes of a Desktop Entry value.
QString unescapedValue(const QString& value) {
    QString text;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] != QLatin1Char('\\') || i + 1 == value.size()) {
            text += value[i];
            continue;
        }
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

// The first argument of an Exec command line: quoted (with \ escaping the next character) or
// up to the first blank; "%%" stands for "%".
QString firstArgument(const QString& command) {
    QString argument;
    if (command.startsWith(QLatin1Char('"'))) {
        for (qsizetype i = 1; i < command.size() && command[i] != QLatin1Char('"'); ++i) {
            if (command[i] == QLatin1Char('\\') && i + 1 < command.size())
                ++i;
            argument += command[i];
        }
    } else {
        for (const QChar c : command) {
            if (c == QLatin1Char(' ') || c == QLatin1Char('\t'))
                break;
            argument += c;
        }
    }
    return argument.replace(QLatin1String("%%"), QLatin1String("%"));
}

} // namespace

void healLogonEntry(const QString& runningExe, const LogonEntryHost& host) {
    const std::optional<QString> registered = host.registeredExecutable();
    // No entry, or one that names nothing this could compare with: not ours to change.
    if (!registered || registered->isEmpty() || registered->compare(runningExe, host.pathCase) == 0)
        return;
    if (const QString reason = host.replaceableBecause(runningExe); !reason.isEmpty()) {
        printLine(QStringLiteral("Autorun left as it is: it starts %1, and %2 is not registered "
                                 "in its place because %3")
                      .arg(*registered, runningExe, reason));
        return;
    }
    const int status = host.add();
    if (status == 0)
        printLine(QStringLiteral("Autorun updated: %1 -> %2").arg(*registered, runningExe));
    else if (status == AUTORUN_NOT_EXECUTABLE)
        printLine(QStringLiteral("Autorun left as it is: it starts %1, and %2 is not an "
                                 "executable that can be registered")
                      .arg(*registered, runningExe));
    // Any other failed registration has said why in its own line.
}

QString taskCommand(const QString& taskXml) {
    QXmlStreamReader xml(taskXml);
    QStringList path;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::EndElement) {
            path.removeLast();
        } else if (token == QXmlStreamReader::StartElement) {
            path.append(xml.name().toString());
            if (path.join(u'/') == QLatin1String("Task/Actions/Exec/Command")) {
                QString command = xml.readElementText().trimmed();
                if (xml.hasError())
                    return {};
                if (command.size() >= 2 && command.startsWith(QLatin1Char('"')) &&
                    command.endsWith(QLatin1Char('"')))
                    command = command.mid(1, command.size() - 2);
                return command;
            }
        }
    }
    return {};
}

QString autostartProgram(const QString& entryText) {
    static const QRegularExpression execKey(QStringLiteral(R"(^Exec\s*=\s*(.*?)\s*$)"));
    bool inMainGroup = false;
    for (const QString& line : entryText.split(u'\n')) {
        if (line.startsWith(QLatin1Char('['))) {
            inMainGroup = line.trimmed() == QLatin1String("[Desktop Entry]");
        } else if (inMainGroup) {
            if (const QRegularExpressionMatch exec = execKey.match(line); exec.hasMatch())
                return firstArgument(unescapedValue(exec.captured(1)));
        }
    }
    return {};
}
