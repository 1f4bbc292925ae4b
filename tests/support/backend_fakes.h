// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Diagnostics.h"
#include "FirmwareInstance.h"
#include "HardwareInfoSource.h"

#include <QTest>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

// A firmware instance that answers from a script and records every argument word it receives.
class ScriptedFirmware : public FirmwareInstance {
public:
    using Script = std::function<std::vector<OutParameter>(const std::string&, std::uint32_t)>;

    std::set<std::string> methods{"Thermal_Information", "GetFanSensors", "Thermal_Control"};
    // Unless a test replaces it, each call gets a single zero, whatever the method or argument.
    Script script = [](const std::string&, std::uint32_t) {
        return std::vector<OutParameter>{std::int64_t{0}};
    };
    std::vector<std::pair<std::string, std::uint32_t>> calls;

    // Answers from a table of argument words; every other word gets the fallback.
    static Script answers(std::map<std::uint32_t, OutParameter> table,
                          OutParameter fallback = std::int64_t{0xFFFFFFFF}) {
        // The method's name is ignored, so two methods given the same word get the same answer.
        // With only 5 mapped to 1, word 5 gives 1 and word 6 the default fallback 4294967295,
        // positive because it is held in 64 bits.
        return [table = std::move(table), fallback](const std::string&, std::uint32_t word) {
            const auto answer = table.find(word);
            return std::vector<OutParameter>{answer == table.end() ? fallback : answer->second};
        };
    }

    bool hasInvocableMethod(const std::string& name) const override {
        return methods.contains(name);
    }
    std::vector<OutParameter> invoke(const std::string& name, std::uint32_t argument) override {
        // Recorded before the script runs, so a script that looks at calls finds the current one
        // last. The name is not checked against methods.
        calls.emplace_back(name, argument);
        return script(name, argument);
    }

    std::vector<std::uint32_t> words() const {
        std::vector<std::uint32_t> result;
        for (const auto& call : calls) {
            result.push_back(call.second);
        }
        return result;
    }
};

// Hardware names from fixed instance lists; counts the queries.
class FixedHardwareInfo : public HardwareInfoSource {
public:
    std::map<std::string, std::vector<InstanceProperties>> classes;
    int queries = 0;

    std::vector<InstanceProperties> instances(const std::string& className) override {
        ++queries;
        // A class without an entry gives an empty list, and the lookup adds that empty entry to
        // classes.
        return classes[className];
    }
};

// Collects printed lines while it lives.
class DiagnosticCapture {
public:
    DiagnosticCapture()
        : _previous(
              setDiagnosticSink([this](std::string_view line) { lines.emplace_back(line); })) {}
    // Restores the earlier sink before lines is destroyed. Nested captures must end in reverse
    // order, or a sink whose capture is gone comes back.
    ~DiagnosticCapture() { setDiagnosticSink(std::move(_previous)); }
    // The sink holds this object's address, so a copy would not receive the lines.
    DiagnosticCapture(const DiagnosticCapture&) = delete;
    DiagnosticCapture& operator=(const DiagnosticCapture&) = delete;

    std::vector<std::string> lines;

private:
    // Declared after lines, so that lines exists before the constructor installs the sink.
    DiagnosticSink _previous;
};

namespace QTest {
template <> inline char* toString(const std::optional<int>& value) {
    // Both branches return a new[] buffer, which Qt Test frees after printing.
    return value ? QTest::toString(*value) : qstrdup("absent");
}
} // namespace QTest
