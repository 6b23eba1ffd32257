// The record reader over streams built by hand: structure, records, primitives, limits and root.

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game_profile/nrbf/decoder.hpp"
#include "game_profile/nrbf/save_cases.hpp"
#include "json/value.hpp"

namespace corvane::game_profile::nrbf {
namespace {

using test::BinaryType;
using test::decode_content;
using test::decode_outcome;
using test::NrbfBuilder;
using test::player_save;
namespace primitive = test::primitive;

// Checks what the decoder makes of streams assembled by hand. Small builders wrap a piece of
// stream in a player save: with_value puts records behind a root member, with_primitive puts raw
// bytes there, and the counting and nesting helpers reach a limit or pass it by one. Rejections
// and plain acceptances go through expect_outcomes, which compares the outcome text: `decodes` for
// success, otherwise the error. Where the decoded value matters, a test calls decode_content and
// inspects the tree, or compares it as JSON through compact_member.
struct Case {
    const char* name;
    std::string content;
    std::string expected;
};

// Compares the whole text, so a stream rejected for the wrong reason fails too. EXPECT rather than
// ASSERT lets the later rows still run.
void expect_outcomes(const std::vector<Case>& cases) {
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(decode_outcome(row.content), row.expected);
    }
}

// A root with one Object member `value` whose record `write` writes.
std::string with_value(const test::BuildStep& write, const test::BuildStep& after = {}) {
    // The root has object id 1 and library id 2, so `write` must give its objects other ids.
    // `after` adds top-level records behind the root, the place for targets of forward references.
    return player_save({test::typed_member("value", BinaryType::object)}, write, after);
}

// A root of `count` ObjectNull records at top level beside the root (library, class, nulls, end).
std::string with_record_count(int count) {
    return player_save({}, {}, [count](NrbfBuilder& b) {
        // The library, the root class and MessageEnd are the other three records, so a count of
        // 250,000 needs 249,997 nulls. The stream header is not counted.
        for (int i = 0; i < count - 3; ++i)
            b.null_object();
    });
}

// The deepest record `levels` below the top: inline Node objects, each one deeper.
std::string nested_objects(int levels) {
    return with_value([levels](NrbfBuilder& b) {
        // The closing null is itself a level, so the loop writes levels - 1 objects: for 100, that
        // is 99 Nodes and a null at level 100.
        for (int depth = 1; depth < levels; ++depth) {
            // Only the first object carries the Node layout. The later ones, with ids 3, 4 and so
            // on, borrow it from object 2, which must already have been read.
            if (depth == 1)
                b.class_record(2, "Node", {test::typed_member("next", BinaryType::object)}, 2);
            else
                b.class_with_id(depth + 1, 2);
        }
        b.null_object();
    });
}

// Same depth arithmetic as nested_objects, with one-element arrays: 3 levels are array 2 holding
// array 3 holding a null.
std::string nested_arrays(int levels) {
    return with_value([levels](NrbfBuilder& b) {
        for (int depth = 1; depth < levels; ++depth)
            b.array_single_object(depth + 1, 1);
        b.null_object();
    });
}

// A root whose one member holds the inline primitive `bytes` of `type`.
std::string with_primitive(std::uint8_t type, const std::string& bytes) {
    return player_save({test::primitive_member("value", type)},
                       [&](NrbfBuilder& b) { b.raw(bytes); });
}

// Returns text for failures as well, so a decode error or a member of another kind shows up as a
// readable mismatch in the caller's EXPECT_EQ.
std::string compact_member(const std::string& content, std::string_view member = "value") {
    const auto decoded = decode_content(content);
    if (!decoded)
        return "error: " + decoded.error();
    const SaveValue* value = decoded->root->find_member(member);
    if (value == nullptr || value->kind() != SaveKind::primitive)
        return "not a primitive";
    return json::to_compact_text(value->primitive_json());
}

template <class T>
std::string le_bytes(T value) {
    // The length follows the argument's type, hence std::int16_t{-2} in the rows below: it gives
    // two bytes, where a plain -2 would give the size of an int. The bytes are in host order,
    // which is little-endian on a little-endian host.
    std::string bytes(sizeof value, '\0');
    std::memcpy(bytes.data(), &value, sizeof value);
    return bytes;
}

TEST(DecodePlayerSave, SmallCompleteContent) {
    const auto decoded = decode_content(test::small_player_save(-7));
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(decoded->root_id, 1);
    ASSERT_EQ(decoded->root->member_count(), 1u);
    const SaveValue* coins = decoded->root->find_member("coins");
    ASSERT_NE(coins, nullptr);
    EXPECT_EQ(json::as_signed(coins->primitive_json()), -7);
    EXPECT_EQ(decoded->objects.size(), 1u);
    EXPECT_EQ(decoded->record_count, 3u);
    EXPECT_EQ(decoded->decoded_bytes, test::small_player_save(-7).size());
    // Steps are spent when fields are collected as JSON, so a save that has only been decoded
    // still has zero.
    EXPECT_EQ(decoded->expansion_steps, 0u);
}

TEST(DecodePlayerSave, StreamStructure) {
    NrbfBuilder version;
    version.header(1, 1, 1).end();
    NrbfBuilder library_first;
    library_first.library(2).end();
    // The limits come in pairs, the last accepted value and the first refused one. Objects and
    // arrays are nested separately to show that both meet the same depth limit.
    expect_outcomes({
        {"version 1.1", version.content(), "Unsupported NRBF version"},
        {"starts with BinaryLibrary", library_first.content(), "Expected NRBF stream header"},
        {"bytes after MessageEnd", test::small_player_save() + "\x0B", "Trailing NRBF records"},
        {"250,000 records", with_record_count(250'000), "decodes"},
        {"250,001 records", with_record_count(250'001), "Save record depth/count exceeded"},
        {"inline objects 100 below the top", nested_objects(100), "decodes"},
        {"inline objects 101 below the top", nested_objects(101),
         "Save record depth/count exceeded"},
        {"arrays 100 below the top", nested_arrays(100), "decodes"},
        {"arrays 101 below the top", nested_arrays(101), "Save record depth/count exceeded"},
    });
}

TEST(DecodePlayerSave, References) {
    // The member names id 5 before string 5 has been read, so a reference cannot be resolved on
    // sight. For the same reason id 99 below can be refused only after the remaining records are
    // read.
    const auto forward = with_value([](NrbfBuilder& b) { b.reference(5); },
                                    [](NrbfBuilder& b) { b.object_string(5, "later"); });
    const auto mutual = with_value(
        [](NrbfBuilder& b) { b.reference(2); },
        [](NrbfBuilder& b) {
            // Object 2 refers forward to 3, and 3 refers back to 2. Decoding accepts the loop;
            // cutting it is left to the expansion into JSON.
            b.class_record(2, "Node", {test::typed_member("next", BinaryType::object)}, 2)
                .reference(3);
            b.class_with_id(3, 2).reference(2);
        });
    const auto unresolved = with_value([](NrbfBuilder& b) { b.reference(99); });
    expect_outcomes({
        {"forward reference", forward, "decodes"},
        {"two objects referencing each other", mutual, "decodes"},
        {"an id never defined", unresolved, "Unresolved save reference"},
    });
}

TEST(DecodePlayerSave, LibraryRecordsTakeNoSlot) {
    const auto member =
        decode_content(with_value([](NrbfBuilder& b) { b.library(3).object_string(4, "v"); }));
    ASSERT_TRUE(member) << member.error();
    EXPECT_EQ(member->root->find_member("value")->primitive_json(), "v");

    // The array has 2 slots but 4 records follow it. If libraries took slots, library 6 and the
    // string would fill it and the null would have no place.
    const auto element = decode_content(with_value([](NrbfBuilder& b) {
        b.array_single_object(5, 2).library(6).object_string(7, "a").library(8).null_object();
    }));
    ASSERT_TRUE(element) << element.error();
    const auto& array = element->root->find_member("value")->array_node();
    ASSERT_EQ(array->elements.size(), 2u);
    EXPECT_EQ(array->elements[0].primitive_json(), "a");
    EXPECT_TRUE(array->elements[1].primitive_json().is_null());
}

TEST(DecodePlayerSave, ClassAndLibraryMetadata) {
    NrbfBuilder unknown_library;
    unknown_library.header(1).class_record(1, "SaveLoad+PlayerData", {}, 2).end();
    NrbfBuilder repeated_library;
    repeated_library.header(1).library(2).library(2).end();
    const auto duplicate_member = player_save({test::primitive_member("coins", primitive::int32),
                                               test::primitive_member("coins", primitive::int32)},
                                              [](NrbfBuilder& b) { b.i32(1).i32(2); });
    // The stream stops right after the class layout, with neither a value nor MessageEnd, so the
    // kind must be refused while the layout is read.
    NrbfBuilder kind_8;
    kind_8.header(1).library(2).class_record(1, "SaveLoad+PlayerData",
                                             {test::typed_member("x", BinaryType{8})}, 2);
    // Class metadata is stricter than object references: ClassWithId 3 needs layout 4 to be known
    // already, because its member values cannot be parsed without it. Defining 4 later does not
    // help.
    expect_outcomes({
        {"ClassWithId before its metadata",
         with_value([](NrbfBuilder& b) { b.class_with_id(3, 4); },
                    [](NrbfBuilder& b) { b.class_record(4, "Node", {}, 2); }),
         "Unknown class metadata"},
        {"a member named twice", duplicate_member, "Duplicate member name"},
        {"code 5 with an undeclared library", unknown_library.content(), "Unknown class library"},
        {"library id repeated", repeated_library.content(), "Duplicate library ID"},
        {"member kind 8", kind_8.content(), "Unsupported save member kind 8"},
    });
}

TEST(DecodePlayerSave, UnsupportedRecords) {
    std::vector<Case> cases;
    // Each code stands where the member's record should begin. The error quotes it as a number, so
    // 255 must be read as an unsigned byte, not as -1.
    for (const int code : {2, 3, 18, 255}) {
        cases.push_back({"record code", with_value([code](NrbfBuilder& b) {
                             b.u8(static_cast<std::uint8_t>(code));
                         }),
                         "Unsupported save record " + std::to_string(code)});
    }
    expect_outcomes(cases);
}

TEST(DecodePlayerSave, NullRuns) {
    const auto array_with = [](const test::BuildStep& elements) {
        return with_value([elements](NrbfBuilder& b) {
            b.array_single_object(5, 3);
            elements(b);
        });
    };
    // The effect of a null run depends on its place. In an array it may fill the remaining slots
    // but not pass them: after one null, 2 of the 3 slots are left, so a run of 3 is refused. At
    // top level there are no slots to overrun, and a class member does not take a run even when
    // its count is 1.
    expect_outcomes({
        {"3 nulls with 2 elements left",
         array_with([](NrbfBuilder& b) { b.null_object().null_run(3); }),
         "Invalid save array end/null run"},
        {"MessageEnd among elements", array_with([](NrbfBuilder& b) { b.end(); }),
         "Invalid save array end/null run"},
        {"count 0", array_with([](NrbfBuilder& b) { b.null_run(0); }), "Invalid null run"},
        {"count -1", array_with([](NrbfBuilder& b) { b.null_run(-1); }), "Invalid null run"},
        {"ObjectNullMultiple256 0", array_with([](NrbfBuilder& b) { b.null_run_256(0); }),
         "Invalid null run"},
        {"a null run at top level",
         player_save({}, {}, [](NrbfBuilder& b) { b.null_run(5).null_run_256(2); }), "decodes"},
        {"MessageEnd as a member value", with_value([](NrbfBuilder& b) { b.end(); }),
         "Unexpected end/null run in class member"},
        {"a null run as a member value", with_value([](NrbfBuilder& b) { b.null_run_256(1); }),
         "Unexpected end/null run in class member"},
    });

    const auto filled = decode_content(array_with([](NrbfBuilder& b) { b.null_run(3); }));
    ASSERT_TRUE(filled) << filled.error();
    const auto& array = filled->root->find_member("value")->array_node();
    ASSERT_EQ(array->elements.size(), 3u);
    for (const auto& element : array->elements)
        EXPECT_TRUE(element.primitive_json().is_null());
}

TEST(DecodePlayerSave, PrimitiveTypes) {
    // Writes an Int32 zero per element whatever `type` says; the unsupported types are refused
    // before that filler matters.
    const auto single_array = [](std::uint8_t type, int length) {
        return with_value([=](NrbfBuilder& b) {
            b.array_single_primitive(5, length, type);
            for (int i = 0; i < length; ++i)
                b.i32(0);
        });
    };
    // Type 17 fails with one element and passes with none, so an element type is not refused while
    // there is nothing to read. In the text rows, 80 is a continuation byte without a lead, E2
    // needs two continuation bytes and 41 is not one, ED A0 80 encodes U+D800, and C3 28 follows a
    // length byte of 2.
    expect_outcomes({
        {"type 17 of length 0", single_array(17, 0), "decodes"},
        {"type 17 of length 1", single_array(17, 1), "Unsupported save primitive 17"},
        {"type 0", single_array(0, 1), "Unsupported save primitive 0"},
        {"type 4", single_array(4, 1), "Unsupported save primitive 4"},
        {"type 19", single_array(19, 1), "Unsupported save primitive 19"},
        {"Boolean byte 2", with_primitive(primitive::boolean, "\x02"), "Invalid Boolean"},
        {"Char 80", with_primitive(primitive::char_, "\x80"), "Invalid character"},
        {"Char E2 41 41", with_primitive(primitive::char_, "\xE2\x41\x41"), "Invalid character"},
        {"Char ED A0 80 (a surrogate)", with_primitive(primitive::char_, "\xED\xA0\x80"),
         "Invalid character"},
        {"string not UTF-8", with_primitive(primitive::string, "\x02\xC3\x28"),
         "Invalid UTF-8 in save"},
    });
}

TEST(DecodePlayerSave, PrimitiveValues) {
    // `bytes` is the value as it stands in the stream, `json` its expected compact text. NaN, the
    // infinities, TimeSpan and DateTime are wrapped in an object with a `$` key, so they cannot be
    // mistaken for plain numbers or strings. The byte FF shows signedness: -1 as SByte, 255 as
    // Byte. Single 0.1 is widened to double, which exposes the digits 0.10000000149011612. The raw
    // DateTime is unsigned, since 2^63 does not fit a signed 64-bit integer.
    const struct {
        const char* name;
        std::uint8_t type;
        std::string bytes;
        std::string json;
    } rows[] = {
        {"Char E2 82 AC", primitive::char_, "\xE2\x82\xAC", "\"\xE2\x82\xAC\""},
        {"Double NaN", primitive::double_, le_bytes(std::numeric_limits<double>::quiet_NaN()),
         R"({"$float":"NaN"})"},
        {"Double -inf", primitive::double_, le_bytes(-std::numeric_limits<double>::infinity()),
         R"({"$float":"-inf"})"},
        {"Double inf", primitive::double_, le_bytes(std::numeric_limits<double>::infinity()),
         R"({"$float":"inf"})"},
        {"Double 28.0 stays a float", primitive::double_, le_bytes(28.0), "28.0"},
        {"Single 0.1", primitive::single, le_bytes(0.1f), "0.10000000149011612"},
        {"Int64 min", primitive::int64, le_bytes(std::numeric_limits<std::int64_t>::min()),
         "-9223372036854775808"},
        {"UInt64 max", primitive::uint64, le_bytes(std::numeric_limits<std::uint64_t>::max()),
         "18446744073709551615"},
        {"Int16 -2", primitive::int16, le_bytes(std::int16_t{-2}), "-2"},
        {"SByte -1", primitive::sbyte, "\xFF", "-1"},
        {"Byte 255", primitive::byte, "\xFF", "255"},
        {"UInt16 65535", primitive::uint16, "\xFF\xFF", "65535"},
        {"UInt32 max", primitive::uint32, "\xFF\xFF\xFF\xFF", "4294967295"},
        {"TimeSpan -1", primitive::timespan, le_bytes(std::int64_t{-1}),
         R"({"$timespan_ticks":-1})"},
        {"DateTime raw 2^63", primitive::datetime, le_bytes(std::uint64_t{1} << 63),
         R"({"$datetime_raw":9223372036854775808})"},
        {"Decimal as its text", primitive::decimal, std::string("\x04-1.5", 5), "\"-1.5\""},
        {"Boolean 1", primitive::boolean, "\x01", "true"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(compact_member(with_primitive(row.type, row.bytes)), row.json);
    }
}

TEST(DecodePlayerSave, ArrayLayoutsAndBudget) {
    // Writes as many values as the shape needs: {1, 2, 1, 2, 1, 2, 1, 2} multiplies to 16. Without
    // lengths the product stays 1, but the rank is refused before that value counts.
    const auto binary = [](std::uint8_t layout, std::vector<std::int32_t> lengths) {
        return with_value([=](NrbfBuilder& b) {
            b.binary_array(5, layout, lengths, {}, test::primitive_member("", primitive::int32));
            std::int64_t count = 1;
            for (const auto length : lengths)
                count *= length;
            for (std::int64_t i = 0; i < count; ++i)
                b.i32(static_cast<std::int32_t>(i));
        });
    };
    // A root without members, so the array alone uses the whole budget: 125,000 for its dimension
    // and 125,000 for its elements.
    const auto budget_then = [&](const test::BuildStep& more) {
        return player_save({}, {}, [&](NrbfBuilder& b) {
            b.binary_array(5, 0, {125'000}, {}, test::primitive_member("", primitive::int32));
            for (int i = 0; i < 125'000; ++i)
                b.i32(i);
            more(b);
        });
    };
    // The budget of 250,000 belongs to the whole save, not to one array. The first array uses it
    // up, so a further array of 1 fails while an array of 0 costs nothing.
    expect_outcomes({
        {"type 6", binary(6, {1}), "Unsupported save array layout"},
        {"rank 0", binary(0, {}), "Unsupported save array layout"},
        {"rank 9", binary(2, {1, 1, 1, 1, 1, 1, 1, 1, 1}), "Unsupported save array layout"},
        {"rank 8", binary(2, {1, 2, 1, 2, 1, 2, 1, 2}), "decodes"},
        {"125,000 Int32 alone", budget_then([](NrbfBuilder&) {}), "decodes"},
        {"then a collection of 1",
         budget_then([](NrbfBuilder& b) { b.array_single_object(6, 1).null_object(); }),
         "Save collection budget exceeded"},
        {"then a collection of 0", budget_then([](NrbfBuilder& b) { b.array_single_object(6, 0); }),
         "decodes"},
    });
}

TEST(DecodePlayerSave, ObjectIds) {
    // Negative ids are accepted, so only zero is ruled out by value here. The repeated id is 1,
    // which the root already holds.
    expect_outcomes({
        {"object id 0", with_value([](NrbfBuilder& b) { b.object_string(0, "x"); }),
         "Duplicate, invalid or excessive save object ID"},
        {"an id registered twice", with_value([](NrbfBuilder& b) { b.object_string(1, "x"); }),
         "Duplicate, invalid or excessive save object ID"},
        {"a negative id", with_value([](NrbfBuilder& b) { b.object_string(-5, "x"); }), "decodes"},
    });
}

TEST(DecodePlayerSave, Root) {
    NrbfBuilder other_class;
    other_class.header(1).library(2).class_record(1, "SaveLoad+PlayerData2", {}, 2).end();
    NrbfBuilder string_root;
    // The string's text equals the wanted class name, so this catches a check that compares text
    // without asking whether the root is an object.
    string_root.header(1).object_string(1, "SaveLoad+PlayerData").end();
    NrbfBuilder no_root;
    // The header names object 7 while the class has id 1. The root is chosen by the header's id,
    // so a class with the right name elsewhere in the stream does not count.
    no_root.header(7).library(2).class_record(1, "SaveLoad+PlayerData", {}, 2).end();
    expect_outcomes({
        {"root class with a suffix", other_class.content(), "Save root is not SaveLoad+PlayerData"},
        {"root id naming a string", string_root.content(), "Save root is not SaveLoad+PlayerData"},
        {"root id naming nothing", no_root.content(), "Save root is not SaveLoad+PlayerData"},
    });
}

// Containers are shared nodes: the table and the container hold one node, and objects of one class
// share its metadata.
TEST(DecodePlayerSave, InlineObjectsAreOneSharedNode) {
    const auto decoded = decode_content(player_save(
        {test::typed_member("first", BinaryType::object),
         test::typed_member("second", BinaryType::object)},
        [](NrbfBuilder& b) {
            b.class_record(2, "Node", {test::typed_member("name", BinaryType::string)}, 2)
                .object_string(3, "a");
            b.class_with_id(4, 2).object_string(5, "b");
        }));
    ASSERT_TRUE(decoded) << decoded.error();
    const auto& first = decoded->root->find_member("first")->object_node();
    const auto& second = decoded->root->find_member("second")->object_node();
    // These compare addresses, so equal copies would fail. Object 4 borrowed its layout from
    // object 2, which is why both must point at one save_class.
    EXPECT_EQ(first.get(), decoded->objects.at(2).object_node().get());
    EXPECT_EQ(second.get(), decoded->objects.at(4).object_node().get());
    EXPECT_EQ(first->save_class.get(), second->save_class.get());
    EXPECT_EQ(decoded->root.get(), decoded->objects.at(1).object_node().get());
    // A string with an id is held once too.
    EXPECT_EQ(first->find_member("name")->primitive_text(),
              decoded->objects.at(3).primitive_text());
    // Without this, the comparison above would also pass for two null pointers.
    EXPECT_NE(first->find_member("name")->primitive_text(), nullptr);
}

}  // namespace
}  // namespace corvane::game_profile::nrbf
