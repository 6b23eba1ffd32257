/*
 * Turns the JSON object under device.stream into a StreamScenario, refusing unknown keys by name
 * so that a misspelt one fails loudly. parse_stream walks the members once, storing plain values
 * as it meets them and passing log entries in order to parse_log_line. The three either-or
 * settings are read after that walk through choice, which also supplies their defaults, and end up
 * as booleans.
 */
#include "stream_scenario.hpp"

#include "bytes.hpp"
#include "scenario_error.hpp"

namespace fake_adb {

namespace {

// The fallback covers only an absent key; a present one must equal an allowed word exactly, so
// "Burst" throws where "burst" passes.
std::string choice(const nlohmann::json& value, const char* key, const std::string& fallback,
                   std::initializer_list<const char*> allowed) {
    if (!value.contains(key))
        return fallback;
    const auto text = expect_string(value.at(key), std::string("device.stream.") + key);
    for (const char* one : allowed) {
        if (text == one)
            return text;
    }
    throw ScenarioError(std::string("device.stream.") + key + ": unknown value \"" + text + "\"");
}

StreamLogLine parse_log_line(const nlohmann::json& value, const std::string& where) {
    expect_object(value, where);
    // The size check comes first because begin() below looks at one member only: an empty object
    // has none, and a second member would go unnoticed.
    if (value.size() != 1)
        throw ScenarioError(where + " needs exactly one of stdout, stderr, stdout_hex, stderr_hex");
    const std::string key = value.begin().key();
    const nlohmann::json& member = value.begin().value();
    StreamLogLine line;
    // Set before the key is known to be valid, which does no harm: an unknown key throws below and
    // the line is dropped.
    line.to_stderr = key == "stderr" || key == "stderr_hex";
    if (key == "stdout" || key == "stderr")
        line.bytes = expect_string(member, where + "." + key);
    else if (key == "stdout_hex" || key == "stderr_hex")
        line.bytes = decode_hex(expect_string(member, where + "." + key), where + "." + key);
    else
        throw ScenarioError(where + ": unknown key \"" + key + "\"");
    return line;
}

}  // namespace

StreamScenario parse_stream(const nlohmann::json& value, const std::filesystem::path& dir) {
    const std::string where = "device.stream";
    expect_object(value, where);
    StreamScenario stream;
    for (const auto& [key, member] : value.items()) {
        if (key == "server") {
            stream.server = expect_string(member, where + ".server");
        } else if (key == "log") {
            if (!member.is_array())
                throw ScenarioError(where + ".log must be a list");
            for (std::size_t i = 0; i < member.size(); ++i)
                stream.log.push_back(
                    parse_log_line(member[i], where + ".log[" + std::to_string(i) + "]"));
        } else if (key == "start_delay_ms") {
            stream.start_delay_ms = expect_integer(member, where + "." + key);
        } else if (key == "close_first") {
            stream.close_first = expect_integer(member, where + "." + key);
        } else if (key == "dummy_byte") {
            const auto byte = expect_integer(member, where + "." + key);
            // Checked while still wide, before the cast to int, because the server sends this
            // value as a single byte.
            if (byte < 0 || byte > 255)
                throw ScenarioError(where + ".dummy_byte must be 0 to 255");
            stream.dummy_byte = static_cast<int>(byte);
        } else if (key == "video") {
            // A relative path is taken from dir; an absolute one replaces dir, as operator/ does
            // for paths.
            stream.video = dir / expect_string(member, where + ".video");
        } else if (key == "loop") {
            stream.loop = expect_integer(member, where + "." + key);
            if (stream.loop < 1)
                throw ScenarioError(where + ".loop must be at least 1");
        } else if (key == "device_messages") {
            // These three are let through here because choice reads them after the loop; a new
            // setting of that kind must be added to this condition too, or it is refused as
            // unknown.
            stream.device_messages =
                decode_hex(expect_string(member, where + "." + key), where + "." + key);
        } else if (key != "pace" && key != "after" && key != "control") {
            throw ScenarioError(where + ": unknown key \"" + key + "\"");
        }
    }
    // Catches both a missing "server" and an empty string, since the field starts out empty.
    if (stream.server.empty())
        throw ScenarioError(where + " needs \"server\"");
    stream.pace_pts = choice(value, "pace", "burst", {"burst", "pts"}) == "pts";
    stream.close_after = choice(value, "after", "hold", {"hold", "close"}) == "close";
    stream.close_listener =
        choice(value, "control", "accept", {"accept", "close_listener"}) == "close_listener";
    return stream;
}

}  // namespace fake_adb
