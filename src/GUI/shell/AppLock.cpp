// SPDX-License-Identifier: GPL-3.0-or-later
#include "AppLock.h"

#include <QDir>
#include <QStringList>
#include <algorithm>

namespace {

// Works on the text alone, without asking the file system, so the path need not exist: first a
// drive, then the leading separators, then the segments one by one.
QString normalisedPath(const QString& path, PathStyle style) {
    const bool windows = style == PathStyle::Windows;
    const QChar separator = windows ? u'\\' : u'/';
    const auto isSeparator = [windows](QChar c) { return c == u'/' || (windows && c == u'\\'); };

    QString prefix;
    qsizetype i = 0;
    // The drive is set aside so that ".." can never remove it.
    if (windows && path.size() >= 2 && path[1] == u':' && path[0].isLetter()) {
        prefix = path.left(2);
        i = 2;
    }
    qsizetype leadingSeparators = 0;
    for (; i < path.size() && isSeparator(path[i]); ++i)
        ++leadingSeparators;
    const bool rooted = leadingSeparators > 0;

    QStringList segments;
    QString segment;
    const auto take = [&] {
        if (segment.isEmpty() || segment == u".") {
            // nothing: empty or current-directory segment
        } else if (segment == u"..") {
            // ".." takes back the segment before it. With none left it is dropped under a root but
            // kept in a relative path: "/a/../../b" gives "/b", "a/../../b" gives "../b".
            if (!segments.isEmpty() && segments.last() != u"..")
                segments.removeLast();
            else if (!rooted)
                segments.append(segment);
        } else {
            segments.append(segment);
        }
        segment.clear();
    };
    for (; i < path.size(); ++i) {
        if (isSeparator(path[i]))
            take();
        else
            segment.append(path[i]);
    }
    // The last segment has no separator after it to trigger this.
    take();

    // A Windows network path keeps its leading double separator.
    QString root;
    if (rooted)
        root = (windows && prefix.isEmpty() && leadingSeparators >= 2) ? QString(2, separator)
                                                                       : QString(separator);
    const QString result = prefix + root + segments.join(separator);
    return result.isEmpty() ? QStringLiteral(".") : result;
}

// Removes the extension of the last component: from its last dot, unless that dot only
// belongs to the leading dots of a hidden name.
QString withoutExtension(const QString& path, PathStyle style) {
    qsizetype start = path.lastIndexOf(u'/') + 1;
    if (style == PathStyle::Windows)
        start = std::max(start, path.lastIndexOf(u'\\') + 1);
    qsizetype nameStart = start;
    // With ".profile" the name starts at 1 and the last dot is at 0, so nothing is cut. A dot in a
    // folder, as in "/opt/v1.2/app", also lies before the name.
    while (nameStart < path.size() && path[nameStart] == u'.')
        ++nameStart;
    const qsizetype dot = path.lastIndexOf(u'.');
    return dot > nameStart ? path.left(dot) : path;
}

} // namespace

QString lockFileName(const QString& absoluteExecutablePath, PathStyle style) {
    QString name = withoutExtension(normalisedPath(absoluteExecutablePath, style), style);
    // No separator may remain: the result must be one file name directly inside the lock
    // directory. "/opt/fan/app.bin" gives "-opt-fan-app.lock".
    name.replace(u'/', u'-');
    name.remove(u':');
    name.replace(u'\\', u'-');
    return name + QStringLiteral(".lock");
}

QString lockFilePath(const QString& startedPath) {
    // A relative startedPath gives another lock name once the current directory changes.
    const QString absolute = QDir::current().absoluteFilePath(startedPath);
    return QDir::toNativeSeparators(
        QDir::cleanPath(lockDirectory() + u'/' + lockFileName(absolute)));
}
