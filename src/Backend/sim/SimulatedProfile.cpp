// SPDX-License-Identifier: GPL-3.0-or-later
#include "SimulatedProfile.h"

#include "PlatformError.h"

#include <algorithm>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>

using nlohmann::json;

namespace {

// Turns a JSON text into a SimulatedProfile and answers time-based lookups in it.
// SimulatedProfile::parse() has the library build the JSON tree, then ProfileReader checks it
// section by section and lays it over a set of defaults; a problem ends in a PlatformError that
// names the source and, once the JSON is well formed, the key. Values that change over time become
// a Timeline, a sorted list of steps that is read with at(). A missing value is a nullopt
// throughout and becomes a "none" answer in SimulatedAnswer::of(). The built-in profile skips the
// reader and leaves temperatures and speeds to the thermal model.
const std::set<std::string> ALL_METHODS{"Thermal_Information", "GetFanSensors", "Thermal_Control"};
const char* const TIMELINE = "an integer, null or a timeline [[t, v], ...]";

// Each check takes the key as a path such as "fans[0].sensors[1]", built up on the way down, so
// that an error points at the exact place in the profile. The reader keeps only the source name;
// results are returned by value.
class ProfileReader {
public:
    explicit ProfileReader(std::string source) : _source(std::move(source)) {}

    // Being noreturn, it lets the functions below end in a call to fail() without a return value.
    [[noreturn]] void fail(const std::string& key, const std::string& expected) const {
        throw PlatformError(_source + ": key \"" + key + "\" must be " + expected);
    }

    void requireObject(const json& value, const std::string& key) const {
        if (!value.is_object()) {
            fail(key, "an object");
        }
    }

    // A misspelt key would otherwise be ignored and its default used in silence. With the prefix
    // "fans[0]." a key "rmp" is reported as "fans[0].rmp".
    void rejectUnknownKeys(const json& object, const std::set<std::string>& known,
                           const std::string& prefix) const {
        for (const auto& item : object.items()) {
            if (!known.contains(item.key())) {
                throw PlatformError(_source + ": unknown key \"" + prefix + item.key() + "\"");
            }
        }
    }

    std::int64_t integer(const json& value, const std::string& key,
                         const std::string& expected = "an integer") const {
        // True for signed and unsigned integers, but not for 3.0, which the library stores as a
        // floating-point number and which is therefore refused.
        if (value.is_number_integer()) {
            // The library holds non-negative numbers as unsigned 64-bit. 9223372036854775808 is
            // one above the signed maximum, and the conversion below would turn it negative
            // without this check.
            if (value.is_number_unsigned() &&
                value.get<std::uint64_t>() >
                    static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                fail(key, expected + " (this one is too large)");
            }
            return value.get<std::int64_t>();
        }
        fail(key, expected);
    }

    int smallInteger(const json& value, const std::string& key) const {
        const std::int64_t number = integer(value, key);
        // Checked before the cast, which would otherwise drop the high bits: 4294967345 would
        // become 49.
        if (number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max()) {
            fail(key, "an integer that fits 32 bits");
        }
        return static_cast<int>(number);
    }

    std::optional<std::int64_t> optionalInteger(const json& value, const std::string& key,
                                                const std::string& expected) const {
        if (value.is_null()) {
            return std::nullopt;
        }
        return integer(value, key, expected);
    }

    // Accepts a single value, which holds at all times, or a list of steps. [[0, 40], [10, null]]
    // gives 40 from second 0 and no answer from second 10. An empty list is accepted and gives no
    // answer at any time.
    Timeline timeline(const json& value, const std::string& key) const {
        if (!value.is_array()) {
            return Timeline::constant(optionalInteger(value, key, TIMELINE));
        }
        Timeline result;
        for (std::size_t i = 0; i < value.size(); ++i) {
            const json& point = value[i];
            const std::string pointKey = key + "[" + std::to_string(i) + "]";
            // The size is tested before the elements are touched, since indexing a const array out
            // of range is undefined in the library.
            if (!point.is_array() || point.size() != 2 || !point[0].is_number()) {
                fail(pointKey, "a pair [t, v]: a time in seconds and an integer or null");
            }
            // The points may be listed in any order, because add() sorts them in. The time may be
            // a fraction or negative.
            result.add(
                point[0].get<double>(),
                optionalInteger(point[1], pointKey, "a pair [t, v] with an integer or null"));
        }
        return result;
    }

    std::string text(const json& value, const std::string& key) const {
        if (!value.is_string()) {
            fail(key, "a string");
        }
        return value.get<std::string>();
    }

    OutParameter property(const json& value, const std::string& key) const {
        if (value.is_null()) {
            return std::monostate{};
        }
        if (value.is_boolean()) {
            return value.get<bool>();
        }
        // Must come before is_number(), which is also true for integers and would turn them into
        // doubles.
        if (value.is_number_integer()) {
            return integer(value, key);
        }
        if (value.is_number()) {
            return value.get<double>();
        }
        if (value.is_string()) {
            return value.get<std::string>();
        }
        fail(key, "a number, a string, a boolean or null");
    }

    // The two words stand for a reply of the wrong type and for a failed call. A number or null
    // goes through of(), so null, -1 and 4294967295 end up as "none".
    SimulatedAnswer answer(const json& value, const std::string& key) const {
        const char* const expected = "an integer, null, \"text\" or \"error\"";
        if (value.is_string()) {
            const std::string word = value.get<std::string>();
            if (word == "text") {
                return SimulatedAnswer::text();
            }
            if (word == "error") {
                return SimulatedAnswer::error();
            }
            fail(key, expected);
        }
        return SimulatedAnswer::of(optionalInteger(value, key, expected));
    }

    std::uint32_t argumentWord(const std::string& key) const {
        // At most 10 characters means at most eight hex digits, so the value fits 32 bits and
        // std::stoul cannot overflow. The digits are all checked here because std::stoul would
        // stop at a bad one and accept the rest.
        const bool hex = key.size() > 2 && key.size() <= 10 && key[0] == '0' &&
                         (key[1] == 'x' || key[1] == 'X') &&
                         key.find_first_not_of("0123456789abcdefABCDEF", 2) == std::string::npos;
        if (!hex) {
            throw PlatformError(_source + ": key \"answers." + key +
                                "\" is not an argument word such as 0x00003101");
        }
        // "0x3101" and "0x00003101" both give 12545, so they name the same word; the one read
        // later replaces the other.
        return static_cast<std::uint32_t>(std::stoul(key.substr(2), nullptr, 16));
    }

    SimulatedFan fan(const json& value, std::size_t index) const {
        const std::string key = "fans[" + std::to_string(index) + "]";
        requireObject(value, key);
        rejectUnknownKeys(value, {"id", "sensors", "count", "rpm", "percent"}, key + ".");
        SimulatedFan fan;
        // The default id follows the position in the array: the first fan is 49, the second 50,
        // the third 51. An id given for one fan does not shift the others.
        fan.id = value.contains("id") ? smallInteger(value["id"], key + ".id")
                                      : 49 + static_cast<int>(index);
        // The contains() test has to come first here and below: operator[] on a const object needs
        // the key to exist.
        if (value.contains("sensors")) {
            const json& sensors = value["sensors"];
            if (!sensors.is_array()) {
                fail(key + ".sensors", "an array of sensor ids (integers or null)");
            }
            for (std::size_t i = 0; i < sensors.size(); ++i) {
                fan.sensors.push_back(optionalInteger(
                    sensors[i], key + ".sensors[" + std::to_string(i) + "]", "an integer or null"));
            }
        }
        // Left empty when absent, and the firmware then reports the length of the sensor list.
        if (value.contains("count")) {
            fan.count = timeline(value["count"], key + ".count");
        }
        fan.rpm =
            value.contains("rpm") ? timeline(value["rpm"], key + ".rpm") : Timeline::constant(2000);
        // Left empty when absent, and the firmware then works the percentage out from the speed.
        if (value.contains("percent")) {
            fan.percent = timeline(value["percent"], key + ".percent");
        }
        return fan;
    }

    // Starts from the defaults and replaces whole sections: a profile with a "fans" array of one
    // entry has one fan, not one changed fan beside a default one. A section that is absent keeps
    // its default. The thermal model is not switched on here, so a parsed profile runs on its
    // timelines.
    SimulatedProfile profile(const json& root) const {
        if (!root.is_object()) {
            throw PlatformError(_source + ": the profile must be a JSON object");
        }
        rejectUnknownKeys(root,
                          {"methods", "fans", "temperatures", "refuseModes", "refuseBoost",
                           "answers", "processor", "videoControllers"},
                          "");
        SimulatedProfile profile = defaults();
        if (root.contains("methods")) {
            const json& methods = root["methods"];
            if (!methods.is_array()) {
                fail("methods", "an array of method names");
            }
            // The names are not compared with ALL_METHODS. An empty array leaves no method, and
            // every call then fails.
            profile.methods.clear();
            for (std::size_t i = 0; i < methods.size(); ++i) {
                profile.methods.insert(text(methods[i], "methods[" + std::to_string(i) + "]"));
            }
        }
        if (root.contains("fans")) {
            const json& fans = root["fans"];
            if (!fans.is_array()) {
                fail("fans", "an array of fan objects");
            }
            profile.fans.clear();
            for (std::size_t i = 0; i < fans.size(); ++i) {
                profile.fans.push_back(fan(fans[i], i));
            }
        }
        if (root.contains("temperatures")) {
            const json& temperatures = root["temperatures"];
            requireObject(temperatures, "temperatures");
            profile.temperatures.clear();
            for (const auto& item : temperatures.items()) {
                const std::string key = "temperatures." + item.key();
                const std::string& id = item.key();
                // JSON keys are strings, so the id is checked by hand. One to three digits keep
                // std::stoi from throwing, either on text or on a number too large for an int.
                if (id.empty() || id.size() > 3 ||
                    id.find_first_not_of("0123456789") != std::string::npos) {
                    throw PlatformError(_source + ": key \"" + key +
                                        "\" is not a sensor id such as \"1\"");
                }
                profile.temperatures[std::stoi(id)] = timeline(item.value(), key);
            }
        }
        if (root.contains("refuseModes")) {
            const json& modes = root["refuseModes"];
            if (!modes.is_array()) {
                fail("refuseModes", "an array of mode codes");
            }
            // Nothing is cleared first because the defaults add no refused modes.
            for (std::size_t i = 0; i < modes.size(); ++i) {
                profile.refuseModes.insert(
                    integer(modes[i], "refuseModes[" + std::to_string(i) + "]"));
            }
        }
        if (root.contains("refuseBoost")) {
            if (!root["refuseBoost"].is_boolean()) {
                fail("refuseBoost", "true or false");
            }
            profile.refuseBoost = root["refuseBoost"].get<bool>();
        }
        if (root.contains("answers")) {
            requireObject(root["answers"], "answers");
            for (const auto& item : root["answers"].items()) {
                // Assignment, not insertion: two spellings of one word do not collide with an
                // error.
                profile.answers[argumentWord(item.key())] =
                    answer(item.value(), "answers." + item.key());
            }
        }
        if (root.contains("processor")) {
            const json& processor = root["processor"];
            if (!processor.is_string() && !processor.is_null()) {
                fail("processor", "a string or null");
            }
            // A null still produces one processor, whose Name is empty. That is different from
            // having no processor entry at all.
            profile.processors = {{{"Name", property(processor, "processor")}}};
        }
        if (root.contains("videoControllers")) {
            const json& controllers = root["videoControllers"];
            if (!controllers.is_array()) {
                fail("videoControllers", "an array of objects");
            }
            profile.videoControllers.clear();
            for (std::size_t i = 0; i < controllers.size(); ++i) {
                const std::string key = "videoControllers[" + std::to_string(i) + "]";
                requireObject(controllers[i], key);
                InstanceProperties properties;
                // Property names are free here, unlike in the other objects, so a profile can add
                // what a real adapter reports. Only "Name" is limited to a string or null.
                for (const auto& item : controllers[i].items()) {
                    const std::string propertyKey = key + "." + item.key();
                    if (item.key() == "Name" && !item.value().is_string() &&
                        !item.value().is_null()) {
                        fail(propertyKey, "a string or null");
                    }
                    properties[item.key()] = property(item.value(), propertyKey);
                }
                profile.videoControllers.push_back(std::move(properties));
            }
        }
        return profile;
    }

private:
    // The base that a parsed profile is laid over: two fans with steady speeds and two steady
    // temperatures, so that even "{}" gives a firmware that answers.
    static SimulatedProfile defaults() {
        SimulatedProfile profile;
        profile.methods = ALL_METHODS;
        SimulatedFan cpu{49, {1}, std::nullopt, Timeline::constant(2000), std::nullopt};
        SimulatedFan gpu{50, {2}, std::nullopt, Timeline::constant(2200), std::nullopt};
        profile.fans = {cpu, gpu};
        profile.temperatures = {{1, Timeline::constant(50)}, {2, Timeline::constant(55)}};
        profile.processors = {{{"Name", std::string("Simulated CPU")}}};
        profile.videoControllers = {
            {{"Name", std::string("Simulated GPU")}, {"AdapterRAM", std::int64_t{1} << 31}}};
        return profile;
    }

    std::string _source;
};

// Reads a text only to find where the library stops with an error: the number of characters it
// has read by then.
class ErrorPosition : public json::json_sax_t {
public:
    // Parses the text a second time, with this class as the handler. If the parse meets no error,
    // the position stays 0.
    static std::size_t in(const std::string& text) {
        ErrorPosition reader;
        json::sax_parse(text, &reader);
        return reader._position;
    }

    // Returning true tells the parser to go on. The values themselves are dropped.
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return true; }
    bool key(string_t&) override { return true; }
    bool end_object() override { return true; }
    bool start_array(std::size_t) override { return true; }
    bool end_array() override { return true; }
    // Takes the base exception type, so it is called for a number out of range as well as for bad
    // syntax. Returning false ends the parse.
    bool parse_error(std::size_t position, const std::string&, const json::exception&) override {
        _position = position;
        return false;
    }

private:
    std::size_t _position = 0;
};

// "line L, column C" of the last of the first `read` characters, counted as the library counts
// them in its own messages.
std::string lineAndColumn(const std::string& text, std::size_t read) {
    std::size_t line = 1;
    std::size_t column = 0;
    // The second bound matters when the library's count runs past the text at its end.
    for (std::size_t i = 0; i < read && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 0;
        } else {
            ++column;
        }
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// Drops the library's "[json.exception.parse_error.101] " tag.
std::string withoutLibraryTag(std::string message) {
    // Only a message that begins with the tag is cut, since "] " may also occur in an ordinary
    // message. Anything else is returned as it is.
    if (const auto tagEnd = message.find("] ");
        message.starts_with("[json.") && tagEnd != std::string::npos) {
        message.erase(0, tagEnd + 2);
    }
    return message;
}

} // namespace

// One step at minus infinity, so at() finds it for any time, including times before 0.
Timeline Timeline::constant(std::optional<std::int64_t> value) {
    Timeline timeline;
    timeline.add(-std::numeric_limits<double>::infinity(), value);
    return timeline;
}

// The order kept here is what the binary search in at() relies on. Of two entries with the same
// time the one added last wins, because at() takes the last one that is not later than the time
// asked for.
void Timeline::add(double time, std::optional<std::int64_t> value) {
    // Kept in time order; an entry goes after those with the same time.
    const auto position =
        std::upper_bound(_points.begin(), _points.end(), time,
                         [](double t, const auto& point) { return t < point.first; });
    _points.insert(position, {time, value});
}

// Holds each value until the next step and does not interpolate. With the points (0, 40) and (10,
// 60), time 5 gives 40, time 10 gives 60 and time -1 gives nullopt, because no step has begun.
std::optional<std::int64_t> Timeline::at(double time) const {
    const auto after =
        std::upper_bound(_points.begin(), _points.end(), time,
                         [](double t, const auto& point) { return t < point.first; });
    // Also true for a timeline without points, which keeps std::prev below from stepping before
    // the start.
    if (after == _points.begin()) {
        return std::nullopt;
    }
    return std::prev(after)->second;
}

// Every number from a profile, an override or the model passes through here, so a reading that
// happens to be all ones turns into "none" wherever it came from. The original number is kept in
// the value for the caller to receive.
SimulatedAnswer SimulatedAnswer::integer(std::int64_t value) {
    // Either reading of the all-ones word means no answer.
    if (value == -1 || value == 0xFFFFFFFF) {
        return {Kind::None, value};
    }
    return {Kind::Integer, value};
}

SimulatedAnswer SimulatedAnswer::of(std::optional<std::int64_t> value) {
    return value ? integer(*value) : none();
}

// Returns the first match, so a second fan with the same id is not reachable. The pointer refers
// into the fans vector and holds only while that vector is unchanged; nullptr means no such fan.
const SimulatedFan* SimulatedProfile::fan(int id) const {
    for (const auto& fan : fans) {
        if (fan.id == id) {
            return &fan;
        }
    }
    return nullptr;
}

// Sets no temperatures and leaves the speed timelines empty, since the thermal model supplies
// both. A sensor outside the model therefore answers "none".
SimulatedProfile SimulatedProfile::builtIn() {
    SimulatedProfile profile;
    profile.methods = ALL_METHODS;
    profile.fans = {SimulatedFan{49, {1}, std::nullopt, {}, std::nullopt},
                    SimulatedFan{50, {2}, std::nullopt, {}, std::nullopt}};
    profile.thermalModel = true;
    profile.processors = {{{"Name", std::string("Simulated Processor")}}};
    // The discrete adapter reports its 2 GiB as a negative 32-bit number, as real ones do.
    profile.videoControllers = {{{"Name", std::string("Simulated Integrated Graphics")},
                                 {"AdapterRAM", std::int64_t{1} << 29}},
                                {{"Name", std::string("Simulated Discrete Graphics")},
                                 {"AdapterRAM", -(std::int64_t{1} << 31)}}};
    return profile;
}

// Only the library's parse is inside the try block. Errors from ProfileReader are already
// PlatformErrors with the source in front and pass through unchanged.
SimulatedProfile SimulatedProfile::parse(const std::string& text, const std::string& source) {
    json root;
    try {
        root = json::parse(text);
    } catch (const json::parse_error& error) {
        // The library's text already holds the line and column.
        throw PlatformError(source + ": " + withoutLibraryTag(error.what()));
    } catch (const json::out_of_range& error) {
        // A number too large for a double; the library names it but not where it is.
        throw PlatformError(source + ": parse error at " +
                            lineAndColumn(text, ErrorPosition::in(text)) + ": " +
                            withoutLibraryTag(error.what()));
    }
    return ProfileReader(source).profile(root);
}
