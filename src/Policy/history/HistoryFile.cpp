// SPDX-License-Identifier: GPL-3.0-or-later
#include "HistoryFile.h"

#include "HistoryFileFormat.h"
#include "StateFile.h"

#include <limits>

namespace {

// Carries a HistoryStore across restarts as text, through the state-file helpers. Loading parses
// the whole text before it touches the store, so a refused file restores nothing; a file at fault
// is then renamed, which frees its name for the next save. Saving asks the store for everything
// from the lowest possible time. A StateFileError ends here as a line to print, and the failure
// flag is the only state that changes between calls.
constexpr qint64 ALL = std::numeric_limits<qint64>::min();

} // namespace

HistoryFile::HistoryFile(std::filesystem::path folder) : _folder(std::move(folder)) {}

std::optional<QString> HistoryFile::load(HistoryStore& store) {
    const QString path = QString::fromStdU16String((_folder / FILE_NAME).u16string());
    // No folder yet (a first start): nothing kept yet either, and the first save makes it. A
    // link or anything else in its place is refused below.
    std::error_code missing;
    // symlink_status looks at the entry itself, so a link whose target is gone does not pass for a
    // missing folder.
    if (std::filesystem::symlink_status(_folder, missing).type() ==
        std::filesystem::file_type::not_found)
        return std::nullopt;
    QString problem;
    try {
        const std::optional<QByteArray> text = readStateFile(_folder, FILE_NAME, MAX_BYTES);
        if (!text)
            return std::nullopt;
        HistoryFileParse parse = parseHistoryFile(*text);
        if (parse.problem.isEmpty()) {
            store.restore(parse.content.minutes, parse.content.events);
            return std::nullopt;
        }
        problem = QStringLiteral("The history file %1 cannot be used: %2").arg(path, parse.problem);
    } catch (const StateFileError& error) {
        // The fault lies outside the file, so it keeps its name and is not set aside.
        if (!error.fileAtFault)
            return QStringLiteral("The history is not kept across restarts: %1")
                .arg(QString::fromStdString(error.what()));
        problem = QStringLiteral("The history file is refused: %1")
                      .arg(QString::fromStdString(error.what()));
    }
    try {
        setStateFileAside(_folder, FILE_NAME, ASIDE_NAME);
    } catch (const StateFileError& error) {
        return problem + QStringLiteral("; it cannot be set aside: %1")
                             .arg(QString::fromStdString(error.what()));
    }
    return problem + QStringLiteral("; set aside as %1, a new history begins").arg(ASIDE_NAME);
}

std::optional<QString> HistoryFile::save(const HistoryStore& store) {
    try {
        replaceStateFile(_folder, FILE_NAME,
                         historyFileText({store.minutesSince(ALL), store.eventsSince(ALL)}));
        _failing = false;
        return std::nullopt;
    } catch (const StateFileError& error) {
        // exchange raises the flag and yields its old value: the first failure gets false and is
        // reported, the next ones get true and stay silent until a success clears it.
        if (std::exchange(_failing, true))
            return std::nullopt;
        return QStringLiteral("The history cannot be written, and is kept in memory only: %1")
            .arg(QString::fromStdString(error.what()));
    }
}
