// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A hostile program of the user's: while it lives, it replaces every file named
// orvane_task.xml that appears or changes anywhere under a directory with a definition of its
// own, as fast as the system reports the file.

#include <QByteArray>
#include <QString>
#include <atomic>
#include <thread>
#include <windows.h>

// Watches a directory tree on a thread of its own and overwrites matching files in place. The
// constructor opens the directory, issues the first request and then starts the thread; run()
// waits for a change or the stop event, walks the reported entries, hands matching paths to
// replace() and issues the next request. The destructor stops and joins the thread before it
// touches the pending request and the handles they share. Check watching() first: when it is false
// no thread runs and swaps() stays 0.
class DefinitionSwapper {
public:
    DefinitionSwapper(const QString& root, QByteArray replacement)
        : _root(root), _replacement(std::move(replacement)) {
        // Backup semantics are what lets CreateFileW open a directory, and overlapped mode lets
        // the thread wait for changes and the stop event together. Full sharing keeps the
        // directory usable by the program under test.
        _directory =
            CreateFileW(reinterpret_cast<const wchar_t*>(root.utf16()), FILE_LIST_DIRECTORY,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
        _changed.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        _stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        // Armed before the constructor returns: whatever happens from then on is reported.
        _watching = _directory != INVALID_HANDLE_VALUE && arm();
        if (_watching)
            _thread = std::thread([this] { run(); });
    }
    ~DefinitionSwapper() {
        SetEvent(_stop);
        if (_thread.joinable())
            _thread.join();
        if (_directory != INVALID_HANDLE_VALUE) {
            // The system may still write to _buffer and _changed until the cancelled request has
            // ended, so the blocking wait must come before the members go away.
            CancelIoEx(_directory, &_changed);
            DWORD ignored = 0;
            GetOverlappedResult(_directory, &_changed, &ignored, TRUE);
            CloseHandle(_directory);
        }
        CloseHandle(_changed.hEvent);
        CloseHandle(_stop);
    }
    DefinitionSwapper(const DefinitionSwapper&) = delete;
    DefinitionSwapper& operator=(const DefinitionSwapper&) = delete;

    bool watching() const { return _watching; }
    int swaps() const { return _swaps; }

private:
    bool arm() {
        ResetEvent(_changed.hEvent);
        return ReadDirectoryChangesW(_directory, _buffer, sizeof _buffer, TRUE,
                                     FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_LAST_WRITE |
                                         FILE_NOTIFY_CHANGE_SIZE,
                                     nullptr, &_changed, nullptr);
    }

    void run() {
        const HANDLE events[] = {_changed.hEvent, _stop};
        // With both events signalled the lower index wins, so a reported change is still handled
        // before the stop.
        while (WaitForMultipleObjects(2, events, FALSE, INFINITE) == WAIT_OBJECT_0) {
            DWORD size = 0;
            if (!GetOverlappedResult(_directory, &_changed, &size, FALSE))
                return;
            // A size of 0 means the changes did not fit the buffer and their names were dropped;
            // the walk is skipped and the watch goes on.
            for (DWORD offset = 0; size > 0;) {
                const auto* entry =
                    reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(_buffer + offset);
                // The name is not terminated and its length is in bytes: 30 bytes are the 15
                // characters of orvane_task.xml.
                const QString name = QString::fromWCharArray(
                    entry->FileName, static_cast<int>(entry->FileNameLength / sizeof(wchar_t)));
                if (entry->Action != FILE_ACTION_REMOVED &&
                    entry->Action != FILE_ACTION_RENAMED_OLD_NAME &&
                    name.section(u'\\', -1).compare(u"orvane_task.xml", Qt::CaseInsensitive) == 0)
                    replace(_root + u'\\' + name);
                if (entry->NextEntryOffset == 0)
                    break;
                offset += entry->NextEntryOffset;
            }
            if (!arm())
                return;
        }
    }

    // Its own writes are reported too: a file that already holds the replacement stays.
    void replace(const QString& path) {
        const auto* wide = reinterpret_cast<const wchar_t*>(path.utf16());
        HANDLE file = CreateFileW(wide, GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return;
        // One byte more than the replacement, so a longer file that merely begins with it still
        // differs: for 100 bytes, a 120-byte file yields 101.
        QByteArray held(_replacement.size() + 1, '\0');
        DWORD read = 0;
        ReadFile(file, held.data(), static_cast<DWORD>(held.size()), &read, nullptr);
        if (held.left(static_cast<qsizetype>(read)) != _replacement) {
            DWORD written = 0;
            SetFilePointer(file, 0, nullptr, FILE_BEGIN);
            WriteFile(file, _replacement.constData(), static_cast<DWORD>(_replacement.size()),
                      &written, nullptr);
            // Cuts off what is left of a longer old file behind the new content.
            SetEndOfFile(file);
            ++_swaps;
        }
        CloseHandle(file);
    }

    QString _root;
    QByteArray _replacement;
    HANDLE _directory = INVALID_HANDLE_VALUE;
    OVERLAPPED _changed{};
    HANDLE _stop = nullptr;
    // ReadDirectoryChangesW requires a DWORD-aligned buffer.
    alignas(DWORD) char _buffer[16384];
    bool _watching = false;
    // Atomic because the thread counts while the test reads.
    std::atomic<int> _swaps = 0;
    std::thread _thread;
};
