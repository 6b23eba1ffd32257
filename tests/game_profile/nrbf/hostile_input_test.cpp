// Broken and hostile streams: cuts at every boundary and byte, lying sizes and declared counts.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game_profile/nrbf/decoder.hpp"
#include "game_profile/nrbf/save_cases.hpp"
#include "support/game_profile/realistic_save.hpp"

namespace corvane::game_profile::nrbf {
namespace {

using test::BinaryType;
using test::NrbfBuilder;
namespace primitive = test::primitive;

// Skips the gzip layer, so the byte positions in error texts are offsets into the string the test
// built.
std::string content_outcome(std::string_view content) {
    const auto decoded = decode_nrbf_content(content);
    return decoded ? "decodes" : decoded.error();
}

std::string truncated_at(std::size_t position) {
    return "Truncated save record at byte " + std::to_string(position);
}

// A save with records at several depths: strings, an inline object, arrays, references, nulls.
NrbfBuilder nested_save() {
    // Members get their values in declaration order: the string, the Node object, the bare
    // integer, then a reference to array 8, which is written only after the root. The decoder must
    // accept that forward reference.
    return test::player_builder(
        {test::typed_member("name", BinaryType::string),
         test::typed_member("child", BinaryType::object),
         test::primitive_member("level", primitive::int32),
         test::typed_member("list", BinaryType::object_array)},
        [](NrbfBuilder& b) {
            b.object_string(2, "player");
            // The library record sits between the class record and the value of its member `next`;
            // it fills no member slot.
            b.class_record(3, "Node", {test::typed_member("next", BinaryType::object)}, 2)
                .library(4, "Other");
            // Three elements for three slots: a new string, a null and a reference back to string
            // 2. The array itself is the value of `next`.
            b.array_single_object(5, 3).object_string(6, "a").null_object().reference(2);
            b.i32(7);
            b.reference(8);
        },
        [](NrbfBuilder& b) {
            // Object 9 reuses the class layout of object 3 and takes one null for its member. It
            // fills the first of four slots, and the run of three nulls fills the rest.
            b.array_single_object(8, 4).class_with_id(9, 3).null_object().null_run_256(3);
            b.primitive_typed(primitive::int64).i64(5);
        });
}

TEST(HostileSave, CutAtEveryRecordBoundary) {
    const NrbfBuilder save = nested_save();
    ASSERT_EQ(content_outcome(save.content()), "decodes");
    // Keeps the loop below from passing emptily if the builder stopped recording offsets.
    ASSERT_GT(save.record_offsets().size(), 15u);
    for (const std::size_t boundary : save.record_offsets()) {
        SCOPED_TRACE(boundary);
        // The cut removes the record from its first byte on, so the read that fails is the one at
        // the boundary itself.
        EXPECT_EQ(content_outcome(save.content().substr(0, boundary)), truncated_at(boundary));
    }
}

TEST(HostileSave, FullFixtureCutAtEveryByte) {
    const std::string content = test::realistic_player_save(10);
    ASSERT_EQ(content_outcome(content), "decodes");
    const std::string prefix = "Truncated save record at byte ";
    // Stops before the full length, which decodes. The view avoids copying the content for each
    // cut.
    for (std::size_t cut = 0; cut < content.size(); ++cut) {
        const auto decoded = decode_nrbf_content(std::string_view(content).substr(0, cut));
        ASSERT_FALSE(decoded) << "cut at " << cut;
        ASSERT_EQ(decoded.error().rfind(prefix, 0), 0u)
            << "cut at " << cut << ": " << decoded.error();
        // The position is where the failing read began, not where the data ended, so it may lie
        // before the cut but not after it.
        ASSERT_LE(std::stoull(decoded.error().substr(prefix.size())), cut);
    }
}

TEST(HostileSave, LyingSizes) {
    // Puts `value` in the place of the root's single member, so a bad record is met while the
    // decoder is filling an object.
    const auto one_member = [](const test::BuildStep& value) {
        return test::player_save({test::typed_member("value", BinaryType::object)}, value);
    };
    // The root's member value follows its class record: the hostile record goes there.
    std::string content =
        test::player_builder({test::typed_member("value", BinaryType::object)}, {}).content();
    // Without this the stream would already be ended and the tail appended below would not be read
    // as the member's value.
    content.pop_back();  // MessageEnd
    const std::size_t record = content.size();
    NrbfBuilder tail;
    // Record type 6 is a string: type byte, 4-byte id, length prefix. 1,000,000 lies between 2^14
    // and 2^21, so its prefix takes 3 bytes and the text starts at record + 8, the reported
    // position.
    tail.u8(6).i32(2).length_prefix(1'000'000).raw("0123456789");
    const std::string claimed_string = content + tail.content();

    NrbfBuilder array_tail;
    // Record type 15 is a primitive array: 1 type byte, 4 of id, 4 of length and 1 of element type
    // make 10. Three Int32 add 12, so the fourth element's read fails at record + 22.
    array_tail.u8(15).i32(2).i32(10).u8(primitive::int32).i32(1).i32(2).i32(3);
    const std::string claimed_array = content + array_tail.content();

    // Length prefixes carry 7 bits a byte. Four FF bytes give 2^28 - 1; a fifth byte of 07 adds 7
    // * 2^28 and reaches 2^31 - 1, a valid but oversized length, while 08 adds 2^31 and no longer
    // fits a signed 32-bit integer.
    const struct {
        const char* name;
        std::string content;
        std::string expected;
    } rows[] = {
        {"string claiming 1,000,000 bytes with 10 left", claimed_string,
         truncated_at(record + 1 + 4 + 3)},
        {"10 Int32 claimed, 3 present", claimed_array, truncated_at(record + 10 + 12)},
        {"prefix FF FF FF FF 08",
         one_member([](NrbfBuilder& b) { b.u8(6).i32(2).raw("\xFF\xFF\xFF\xFF\x08"); }),
         "Invalid string length"},
        {"prefix FF FF FF FF 07",
         one_member([](NrbfBuilder& b) { b.u8(6).i32(2).raw("\xFF\xFF\xFF\xFF\x07"); }),
         "Save string too large"},
        {"a class member count of -1",
         one_member([](NrbfBuilder& b) { b.u8(5).i32(2).text("Node").i32(-1); }),
         "Negative collection size"},
        {"ArraySinglePrimitive of 1,000,000 Int32", one_member([](NrbfBuilder& b) {
             // The row supplies no elements, yet the error is not truncation: the declared count
             // is charged before any element is read.
             b.array_single_primitive(2, 1'000'000, primitive::int32);
         }),
         "Save collection budget exceeded"},
        {"ArraySingleObject of 2,147,483,647",
         one_member([](NrbfBuilder& b) { b.array_single_object(2, 2'147'483'647); }),
         "Save collection budget exceeded"},
        {"a class member count of 2,147,483,647",
         one_member([](NrbfBuilder& b) { b.u8(5).i32(2).text("Node").i32(2'147'483'647); }),
         "Save collection budget exceeded"},
        {"BinaryArray [1000, 1000]", one_member([](NrbfBuilder& b) {
             // Each length of 1,000 fits the budget; it is the product, 1,000,000 elements, that
             // is refused.
             b.binary_array(2, 2, {1000, 1000}, {}, test::primitive_member("", primitive::int32));
         }),
         "Array too large"},
        {"rank 8 of 31,000 each", one_member([](NrbfBuilder& b) {
             // The eight lengths sum to 248,000, within the budget, so the check on the product is
             // reached. That product is about 8.5 * 10^35, beyond 64 bits, and must be refused
             // without wrapping to a small number.
             b.binary_array(2, 2, std::vector<std::int32_t>(8, 31'000), {},
                            test::primitive_member("", primitive::int32));
         }),
         "Array too large"},
        // Each dimension's length is a collection size charged to the budget as it is read.
        {"rank 8 of 2,147,483,647 each", one_member([](NrbfBuilder& b) {
             b.binary_array(2, 2, std::vector<std::int32_t>(8, 2'147'483'647), {},
                            test::primitive_member("", primitive::int32));
         }),
         "Save collection budget exceeded"},
        {"a null run of 2,147,483,647 among 3 elements",
         one_member([](NrbfBuilder& b) { b.array_single_object(2, 3).null_run(2'147'483'647); }),
         "Invalid save array end/null run"},
        {"a null run of 2,147,483,647 at top level",
         test::player_save({}, {}, [](NrbfBuilder& b) { b.null_run(2'147'483'647); }), "decodes"},
    };
    // A null run inside an array has to fit the slots still open, while at top level it fills no
    // slots and its count costs nothing.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(content_outcome(row.content), row.expected);
    }
}

// A class record of many inline members reused by ClassWithId records: every object made from it
// holds as many values as the class has members, so each reuse is charged to the collection budget.
TEST(HostileSave, ClassWithIdChargesItsMembersToTheBudget) {
    // Object 2 defines the class and the later objects, numbered from 3, name 2 as the source of
    // their layout.
    const auto wide_class_then_reuses = [](int members, int reuses) {
        std::vector<test::NrbfMember> wide;
        wide.reserve(static_cast<std::size_t>(members));
        for (int i = 0; i < members; ++i)
            wide.push_back(test::primitive_member("m" + std::to_string(i), primitive::string));
        // A zero byte is the length prefix of an empty string, so this block is one empty value
        // for each member.
        const std::string empty_values(static_cast<std::size_t>(members), '\0');
        // The root's one member is charged too: the budget then holds 1 + members * (1 + reuses).
        return test::player_save(
            {test::typed_member("wide", BinaryType::object)},
            [&](NrbfBuilder& b) { b.class_record(2, "Wide", wide, 2).raw(empty_values); },
            [&](NrbfBuilder& b) {
                for (int reuse = 0; reuse < reuses; ++reuse)
                    b.class_with_id(3 + reuse, 2).raw(empty_values);
            });
    };
    // The edge is exact: 1 + 83,333 * 3 = 250,000 decodes and 1 + 125,000 * 2 = 250,001 does not.
    // With no members a reuse charges nothing, so 1,000 of them pass.
    const struct {
        const char* name;
        int members;
        int reuses;
        const char* expected;
    } rows[] = {
        {"124,999 members used twice: 249,999", 124'999, 1, "decodes"},
        {"125,000 members used twice: 250,001", 125'000, 1, "Save collection budget exceeded"},
        {"83,333 members used three times: 249,999", 83'333, 2, "decodes"},
        {"100,000 members used three times", 100'000, 2, "Save collection budget exceeded"},
        {"a class without members reused", 0, 1'000, "decodes"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(content_outcome(wide_class_then_reuses(row.members, row.reuses)), row.expected);
    }
}

// Decoding has to finish although the object graph has no end, so references must not be followed
// without limit while reading.
TEST(HostileSave, CyclesDecode) {
    const auto node = test::typed_member("next", BinaryType::object);
    const struct {
        const char* name;
        std::string content;
    } rows[] = {
        {"A to B to A",
         test::player_save(
             {test::typed_member("a", BinaryType::object)}, [](NrbfBuilder& b) { b.reference(2); },
             [&](NrbfBuilder& b) {
                 // A points forward to object 3, not yet read, and B points back to object 2,
                 // closing the loop.
                 b.class_record(2, "A", {node}, 2).reference(3);
                 b.class_record(3, "B", {node}, 2).reference(2);
             })},
        {"an object referring to itself",
         test::player_save(
             {test::typed_member("a", BinaryType::object)}, [](NrbfBuilder& b) { b.reference(2); },
             [&](NrbfBuilder& b) { b.class_record(2, "A", {node}, 2).reference(2); })},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(content_outcome(row.content), "decodes");
    }
}

}  // namespace
}  // namespace corvane::game_profile::nrbf
