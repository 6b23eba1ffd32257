/*
 * Tests how health counts are turned into JSON text and back, and how counting is limited. Writing
 * gives one fixed layout, while reading accepts more: missing and unknown fields, and structs
 * given as arrays by position. Text that breaks the rules gives an error with its place in the
 * text. The last tests count events into maps that take no new key once they hold 48, though a
 * larger stored map is still read whole.
 */
#include "health/counts.hpp"

#include <cmath>
#include <limits>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "health/full_record.hpp"

namespace corvane::health {
namespace {

// Gives the inside of a JSON array without its brackets: zeros(3) is "0,0,0", and zeros(0) is
// empty.
std::string zeros(std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
        text += i == 0 ? "0" : ",0";
    return text;
}

TEST(CountsText, TheNewRecordIsWrittenInDeclaredOrderAndReadsBack) {
    // A new record already holds 64 zeros in each latency histogram, so both arrays are written in
    // full.
    const std::string z = zeros(64);
    const std::string expected =
        "{\"app_starts\":0,\"unclean_exits\":0,\"engine_runs\":0,\"engine_secs\":0.0,\"ends\":{},"
        "\"panics_caught\":0,\"device\":{\"kind\":null,\"screen\":null,\"dpi\":null,"
        "\"ui_scale\":null,\"adb_drops\":0,\"capture_ms\":[" +
        z +
        "]},\"game\":null,\"vision\":{\"model_version\":null,\"starts\":{},\"fail_stages\":{},"
        "\"detect_ms\":[" +
        z +
        "],\"standbys\":0},\"automations\":{},\"unrecognized_secs\":0.0,"
        "\"watchdog_game_restarts\":0,\"ocr\":{\"reads\":0,\"cli_fallbacks\":0,\"timeouts\":0},"
        "\"memory\":{\"private_start\":[],\"private_peak\":0,\"longest_uptime_s\":0}}";
    EXPECT_EQ(write_counts_text(Counts{}), expected);
    auto read = read_counts_text(expected);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, Counts{});
}

// Relies on the equality of Counts, so a field that is lost or altered on the way shows up here as
// long as the full record sets it to something other than its default.
TEST(CountsText, FullRecordRoundTrips) {
    const Counts full = test::full_health_record();
    auto read = read_counts_text(write_counts_text(full));
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, full);
}

TEST(CountsText, DoublesAndMapOrder) {
    Counts counts;
    counts.engine_secs = 5.0;
    counts.unrecognized_secs = 0.1;
    // JSON has no form for a value that is not a number, so it is written as null and comes back
    // as an empty optional. This one field therefore does not survive the round trip.
    counts.device.ui_scale = std::nan("");
    // Keys are ordered by character code, which puts "B" (66) before "a" (97), whatever order they
    // were added in.
    counts.ends = {{"a", 1}, {"B", 2}};
    const std::string text = write_counts_text(counts);
    // A whole double keeps its ".0" in the text, so it does not turn into an integer.
    EXPECT_NE(text.find("\"engine_secs\":5.0,"), std::string::npos) << text;
    EXPECT_NE(text.find("\"unrecognized_secs\":0.1,"), std::string::npos) << text;
    EXPECT_NE(text.find("\"ui_scale\":null,"), std::string::npos) << text;
    EXPECT_NE(text.find("\"ends\":{\"B\":2,\"a\":1}"), std::string::npos) << text;
    auto read = read_counts_text(text);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->device.ui_scale, std::nullopt);
    EXPECT_EQ(read->engine_secs, 5.0);
}

TEST(CountsText, ReadableTexts) {
    // Longer than the 64 entries of a new histogram. The array is taken as it stands, neither cut
    // nor padded.
    const std::string seventy = "[" + zeros(70) + "]";
    std::string sixty = "[";
    for (int i = 0; i < 60; ++i)
        sixty += (i == 0 ? "" : ",") + std::to_string(i);
    sixty += "]";
    // Nested arrays, objects and nulls under unknown keys, so that skipping a field has to pass
    // over a whole value and find its real end.
    const std::string junk = R"({"x":[{"y":null},[null,[]]],"z":null})";

    struct Case {
        std::string text;
        // A plain function pointer, so the checks can't capture anything and have to build their
        // expected values themselves.
        void (*check)(const Counts&);
    } cases[] = {
        {"{}", [](const Counts& c) { EXPECT_EQ(c, Counts{}); }},
        {R"({"app_starts":3})", [](const Counts& c) { EXPECT_EQ(c.app_starts, 3u); }},
        {"[3]",
         [](const Counts& c) {
             // A struct may be given as an array in field order. One element fills app_starts, and
             // the fields after it keep their defaults.
             Counts expected;
             expected.app_starts = 3;
             EXPECT_EQ(c, expected);
         }},
        {R"( {"extra":)" + junk + R"(,"device":{"junk":)" + junk + R"(,"dpi":3}} )",
         [](const Counts& c) {
             EXPECT_EQ(c.device.dpi, 3u);
             // A device object without capture_ms keeps the histogram of a new record; only an
             // explicit empty array, as in a later case, leaves it empty.
             EXPECT_EQ(c.device.capture_ms, new_latency_histogram());
         }},
        {R"({"ocr":{}})", [](const Counts& c) { EXPECT_EQ(c.ocr, Ocr{}); }},
        {R"({"ends":{"user":1,"user":2}})",
         [](const Counts& c) {
             // In a map the last of two equal keys wins. A repeated struct field is an error
             // instead, as the unreadable texts show.
             EXPECT_EQ(c.ends, (CountMap{{"user", 2}}));
         }},
        {R"({"device":{"capture_ms":[]}})",
         [](const Counts& c) { EXPECT_TRUE(c.device.capture_ms.empty()); }},
        {R"({"vision":{"detect_ms":)" + seventy + "}}",
         [](const Counts& c) { EXPECT_EQ(c.vision.detect_ms.size(), 70u); }},
        {R"({"memory":{"private_start":)" + sixty + "}}",
         [](const Counts& c) { EXPECT_EQ(c.memory.private_start.size(), 60u); }},
        {R"({"engine_secs":5})", [](const Counts& c) { EXPECT_EQ(c.engine_secs, 5.0); }},
        {R"({"device":{"ui_scale":2}})",
         [](const Counts& c) { EXPECT_EQ(c.device.ui_scale, 2.0); }},
        {R"({"device":{"screen":[0,0],"adb_drops":4294967295}})",
         [](const Counts& c) {
             EXPECT_EQ(c.device.screen, (ScreenSize{0, 0}));
             // 4294967295 is the largest 32-bit count and must still be accepted; the next number
             // up is refused in the test below.
             EXPECT_EQ(c.device.adb_drops, 4294967295u);
         }},
        {R"({"device":["usb_phone"]})",
         [](const Counts& c) {
             EXPECT_EQ(c.device.kind, "usb_phone");
             EXPECT_EQ(c.device.capture_ms, new_latency_histogram());
         }},
        {R"({"device":[],"vision":[],"ocr":[],"memory":[]})",
         [](const Counts& c) { EXPECT_EQ(c, Counts{}); }},
    };
    for (const auto& c : cases) {
        auto read = read_counts_text(c.text);
        ASSERT_TRUE(read) << c.text << ": " << read.error();
        c.check(*read);
    }
}

TEST(CountsText, UnreadableTexts) {
    // Counts has 14 fields, so the fifteenth element is one too many. Each element before it is
    // valid for its field, which leaves the length as the only reason to fail.
    const std::string fifteen = "[0,0,0,0.0,{},0,{},null,{},{},0.0,0,{},{},0]";
    // The number cases sit just past the limits: 4294967296 for 32-bit counts and
    // 18446744073709551616 for 64-bit ones. Negative numbers and fractions are refused for counts,
    // even 1.0, although a double field accepts a plain 5.
    struct Case {
        std::string text;
        std::string message;  // a part of the error text; empty when any error will do
    } cases[] = {
        {R"({"app_starts":1,"app_starts":2})", "duplicate field `app_starts`"},
        {R"({"device":{"kind":null,"kind":"x"}})", "duplicate field `kind`"},
        {R"({"engine_secs":null})", ""},
        {R"({"device":{"screen":[1080]}})", "invalid length 1, expected a tuple of size 2"},
        {R"({"device":{"screen":[]}})", "invalid length 0, expected a tuple of size 2"},
        {R"({"device":{"screen":[1080,2400,1]}})", "trailing characters"},
        {R"({"device":{"screen":{"w":1}}})", "expected a tuple of size 2"},
        {R"({"device":{"screen":[1080,-1]}})", ""},
        {R"({"app_starts":-1})", ""},
        {R"({"app_starts":4294967296})", ""},
        {R"({"app_starts":1.5})", ""},
        {R"({"device":{"adb_drops":1.0}})", ""},
        {R"({"ocr":{"reads":18446744073709551616}})", ""},
        {R"({"device":null})", "invalid type: null, expected struct Device"},
        {R"({"device":"phone"})", "expected struct Device"},
        {R"({"memory":null})", "expected struct Memory"},
        {fifteen, "trailing characters"},
        {R"({"device":[null,null,null,null,0,[],0]})", "trailing characters"},
        {R"({"vision":{"starts":[1]}})", ""},
        {R"({"vision":{"starts":{"a":-1}}})", ""},
        {R"({"device":{"capture_ms":null}})", ""},
        {R"({}x)", "trailing characters"},
        {R"({"extra":[1,2)", ""},
        {"", ""},
        {"null", "expected struct Counts"},
    };
    for (const auto& c : cases) {
        auto read = read_counts_text(c.text);
        ASSERT_FALSE(read) << c.text;
        // Whatever the cause, the error text has to give the position, including for an empty
        // input.
        EXPECT_NE(read.error().find(" at line "), std::string::npos) << read.error();
        if (!c.message.empty()) {
            EXPECT_NE(read.error().find(c.message), std::string::npos)
                << c.text << ": " << read.error();
        }
    }
}

TEST(CountsText, PartsReadFromTheirOwnTexts) {
    auto device = decode_device(R"({"kind":"mumu","screen":[1080,2400]})");
    ASSERT_TRUE(device) << device.error();
    EXPECT_EQ(device->kind, "mumu");
    EXPECT_EQ(device->screen, (ScreenSize{1080, 2400}));
    // By position, the inner array is private_start and 7 is private_peak. The third field is left
    // out and not checked here.
    auto memory = decode_memory("[[5],7]");
    ASSERT_TRUE(memory) << memory.error();
    EXPECT_EQ(memory->private_start, std::vector<std::uint64_t>{5});
    EXPECT_EQ(memory->private_peak, 7u);
    auto ocr = decode_ocr(R"({"timeouts":2})");
    ASSERT_TRUE(ocr) << ocr.error();
    EXPECT_EQ(ocr->timeouts, 2u);
    // An empty array is a valid struct with no fields given, so all of them keep their defaults.
    auto vision = decode_vision_counts("[]");
    ASSERT_TRUE(vision) << vision.error();
    EXPECT_EQ(*vision, VisionCounts{});

    // A part must be an object or an array. Null is refused too and does not stand for a default
    // part.
    for (const char* text : {"\"x\"", "null", "true", "3"}) {
        EXPECT_FALSE(decode_device(text)) << text;
        EXPECT_FALSE(decode_memory(text)) << text;
        EXPECT_FALSE(decode_ocr(text)) << text;
        EXPECT_FALSE(decode_vision_counts(text)) << text;
    }
    EXPECT_NE(decode_ocr("null").error().find("invalid type: null, expected struct Ocr"),
              std::string::npos);
}

// Fields are numbered from 0 in the order they are written. An unknown name gives 14, one past the
// last field, and names must match exactly: neither case nor a trailing space is forgiven.
TEST(CountsText, FieldNumbers) {
    EXPECT_EQ(health_counts_field("app_starts"), 0u);
    EXPECT_EQ(health_counts_field("device"), 6u);
    EXPECT_EQ(health_counts_field("memory"), 13u);
    for (const char* other : {"Memory", "", "extra", "memory "})
        EXPECT_EQ(health_counts_field(other), 14u) << other;
}

// Keys run from k00 upwards with a count of 1 each, so a second count of any of them shows as 2.
CountMap map_of_size(std::size_t keys) {
    CountMap map;
    for (std::size_t i = 0; i < keys; ++i)
        map.emplace(fmt::format("k{:02}", i), 1);
    return map;
}

TEST(CountCaps, MapsStopAtFortyEightKeys) {
    CountMap map = map_of_size(47);
    // The 48th key still fits. After that a new key is dropped without a trace, while a key
    // already in the map goes on counting.
    count_capped_key(map, "new48");
    EXPECT_EQ(map.size(), 48u);
    EXPECT_EQ(map.at("new48"), 1u);
    count_capped_key(map, "new49");
    EXPECT_EQ(map.size(), 48u);
    EXPECT_FALSE(map.contains("new49"));
    count_capped_key(map, "k00");
    EXPECT_EQ(map.at("k00"), 2u);
}

// The cap applies when counting and not when reading, so stored data is never cut. With 60 keys
// the map is already past the cap: k59 goes from 1 to 2, and the new k60 is left out.
TEST(CountCaps, AStoredMapPastTheCapIsReadWholeAndCountsOnlyItsKeys) {
    Counts stored;
    stored.ends = map_of_size(60);
    auto read = read_counts_text(write_counts_text(stored));
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->ends.size(), 60u);
    count_capped_key(read->ends, "k59");
    EXPECT_EQ(read->ends.at("k59"), 2u);
    count_capped_key(read->ends, "k60");
    EXPECT_EQ(read->ends.size(), 60u);
}

TEST(CountCaps, AutomationEventsAtBothLevels) {
    Counts counts;
    // Fills the outer map with a00 to a47. Only a00 also has a full inner map, so each of the two
    // caps can be tried on its own.
    for (std::size_t i = 0; i < 48; ++i)
        counts.automations.emplace(fmt::format("a{:02}", i), map_of_size(i == 0 ? 48 : 1));
    count_capped_event(counts, "a49", "claim");
    EXPECT_EQ(counts.automations.size(), 48u);
    EXPECT_FALSE(counts.automations.contains("a49"));
    // Both maps are full here, but both keys exist, so the event still counts.
    count_capped_event(counts, "a00", "k47");
    EXPECT_EQ(counts.automations.at("a00").at("k47"), 2u);
    count_capped_event(counts, "a00", "claim");
    EXPECT_FALSE(counts.automations.at("a00").contains("claim"));

    Counts fresh;
    // On an empty record a single call creates both the automation and its first event.
    count_capped_event(fresh, "claim_daily", "claim");
    EXPECT_EQ(fresh.automations,
              (std::map<std::string, CountMap>{{"claim_daily", {{"claim", 1}}}}));
}

TEST(CountCaps, ACountAtTheMaximumStaysThere) {
    const std::uint32_t max = std::numeric_limits<std::uint32_t>::max();
    auto read = read_counts_text(fmt::format(R"({{"ends":{{"user":{}}}}})", max));
    ASSERT_TRUE(read) << read.error();
    // One more count at 4294967295 must not wrap round to 0, and must not grow to a number the
    // reader would refuse. Writing and reading the record again covers both.
    count_capped_key(read->ends, "user");
    auto again = read_counts_text(write_counts_text(*read));
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(again->ends.at("user"), max);
}

}  // namespace
}  // namespace corvane::health
