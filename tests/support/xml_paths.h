// SPDX-License-Identifier: GPL-3.0-or-later
// An XML document as a table of element paths ("Task/Settings/Priority") to their texts, so a
// test can compare task definitions field by field.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QXmlStreamReader>
#include <map>

using XmlPaths = std::multimap<QString, QString>;

// From bytes (in the encoding they declare) or from text. Comments are kept under their
// element's path + "#comment"; a parse error goes to *error.
template <typename Source> XmlPaths readXml(const Source& source, QString* error) {
    XmlPaths found;
    QXmlStreamReader xml(source);
    QStringList path;
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement:
            path.append(xml.name().toString());
            break;
        case QXmlStreamReader::EndElement:
            path.removeLast();
            break;
        case QXmlStreamReader::Characters:
            if (!xml.isWhitespace())
                found.emplace(path.join(u'/'), xml.text().toString());
            break;
        case QXmlStreamReader::Comment:
            found.emplace(path.join(u'/') + QStringLiteral("#comment"), xml.text().toString());
            break;
        default:
            break;
        }
    }
    if (xml.hasError())
        *error = xml.errorString();
    return found;
}

inline QString textAt(const XmlPaths& xml, const QString& path) {
    const auto it = xml.find(path);
    return it == xml.end() ? QStringLiteral("<absent>") : it->second;
}
