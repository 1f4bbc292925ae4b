// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTest>

// What a started program prints on standard output, read as it comes.
class ProgramOutput {
public:
    explicit ProgramOutput(QProcess& process) : _process(process) {}

    // Every line so far, without empty ones.
    QStringList lines() {
        read();
        return _text.split('\n', Qt::SkipEmptyParts);
    }
    QString text() {
        read();
        return _text;
    }
    int countStartingWith(const QString& prefix) {
        int count = 0;
        for (const QString& line : lines())
            count += line.startsWith(prefix) ? 1 : 0;
        return count;
    }
    // Until LINE has been printed COUNT times.
    bool waitForLine(const QString& line, int timeoutMs = 15000, int count = 1) {
        return QTest::qWaitFor([&] { return lines().count(line) >= count; }, timeoutMs);
    }
    // Until COUNT lines starting with PREFIX have been printed.
    bool waitForLinesStartingWith(const QString& prefix, int count = 1, int timeoutMs = 15000) {
        return QTest::qWaitFor([&] { return countStartingWith(prefix) >= count; }, timeoutMs);
    }
    // Forgets what was read, for the next run of the program.
    void clear() { _text.clear(); }

private:
    void read() { _text += QString::fromUtf8(_process.readAllStandardOutput()); }

    QProcess& _process;
    QString _text;
};
