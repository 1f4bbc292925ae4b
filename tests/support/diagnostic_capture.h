// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Collects the lines the code under test prints while it lives, whichever thread prints them.

#include "Diagnostics.h"

#include <QMutex>
#include <QString>
#include <QStringList>
#include <string_view>
#include <utility>

class LineCapture {
public:
    LineCapture() {
        _previous = setDiagnosticSink([this](std::string_view line) {
            QMutexLocker lock(&_mutex);
            _lines << QString::fromUtf8(line.data(), qsizetype(line.size()));
        });
    }
    ~LineCapture() { setDiagnosticSink(std::move(_previous)); }
    LineCapture(const LineCapture&) = delete;
    LineCapture& operator=(const LineCapture&) = delete;

    QStringList lines() const {
        QMutexLocker lock(&_mutex);
        return _lines;
    }

private:
    mutable QMutex _mutex;
    QStringList _lines;
    DiagnosticSink _previous;
};
