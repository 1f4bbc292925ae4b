// SPDX-License-Identifier: GPL-3.0-or-later
#include "HistoryTypes.h"

#include <utility>

namespace {

// Each enum's words, in the enum's order: one table serves both directions.
template <typename Enum, std::size_t N> using Words = std::array<std::pair<Enum, const char*>, N>;

// The count is set by hand and must match the pairs. More pairs than the count do not compile, but
// with fewer the rest are filled silently with the enum's zero value and a null word.
constexpr Words<HistoryMode, 4> MODE_WORDS{{{HistoryMode::Unknown, ""},
                                            {HistoryMode::Balanced, "balanced"},
                                            {HistoryMode::GMode, "g-mode"},
                                            {HistoryMode::Custom, "custom"}}};
// A word must stay unique within its table, since valueOf returns the first pair that matches.
constexpr Words<HistoryOrigin, 9> ORIGIN_WORDS{{{HistoryOrigin::None, ""},
                                                {HistoryOrigin::Start, "start"},
                                                {HistoryOrigin::Click, "click"},
                                                {HistoryOrigin::GKey, "g-key"},
                                                {HistoryOrigin::Client, "client"},
                                                {HistoryOrigin::PowerSource, "power-source"},
                                                {HistoryOrigin::Resume, "resume"},
                                                {HistoryOrigin::FailSafe, "fail-safe"},
                                                {HistoryOrigin::Exit, "exit"}}};
// The words are not the enumerators' names: FailSafeTripped is written "trip", and only "trip"
// reads back as FailSafeTripped.
constexpr Words<HistoryEventKind, 5> KIND_WORDS{{{HistoryEventKind::ModeChanged, "mode"},
                                                 {HistoryEventKind::FailSafeTripped, "trip"},
                                                 {HistoryEventKind::FailSafeReset, "reset"},
                                                 {HistoryEventKind::DeviceGone, "device-gone"},
                                                 {HistoryEventKind::DeviceBack, "device-back"}}};

// Searches by equality and not by position, so a pair out of order still works. A new enumerator
// without a pair compiles, but has no word.
template <typename Enum, std::size_t N> QString wordOf(const Words<Enum, N>& words, Enum value) {
    for (const auto& [each, word] : words)
        if (each == value)
            return QString::fromLatin1(word);
    // A value without a pair gives a null QString, not an error.
    return {};
}

// The match is exact, with case and spaces counting: "custom" gives HistoryMode::Custom, "Custom"
// gives nothing.
template <typename Enum, std::size_t N>
std::optional<Enum> valueOf(const Words<Enum, N>& words, const QString& word) {
    for (const auto& [each, text] : words)
        if (word == QLatin1StringView(text))
            return each;
    return std::nullopt;
}

} // namespace

QString historyWord(HistoryMode mode) {
    return wordOf(MODE_WORDS, mode);
}
QString historyWord(HistoryOrigin origin) {
    return wordOf(ORIGIN_WORDS, origin);
}
QString historyWord(HistoryEventKind kind) {
    return wordOf(KIND_WORDS, kind);
}
// Named for its enum, unlike the historyWord overloads, because C++ cannot overload on the return
// type alone.
std::optional<HistoryMode> historyModeFromWord(const QString& word) {
    return valueOf(MODE_WORDS, word);
}
std::optional<HistoryOrigin> historyOriginFromWord(const QString& word) {
    return valueOf(ORIGIN_WORDS, word);
}
std::optional<HistoryEventKind> historyEventKindFromWord(const QString& word) {
    return valueOf(KIND_WORDS, word);
}
