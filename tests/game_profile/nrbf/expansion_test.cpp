// Root fields as JSON: references and cycles, arrays, lists, limits.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game_profile/nrbf/expansion.hpp"
#include "game_profile/nrbf/save_cases.hpp"
#include "json/value.hpp"

namespace corvane::game_profile::nrbf {
namespace {

using test::BinaryType;
using test::NrbfBuilder;
using test::NrbfMember;
namespace primitive = test::primitive;

// Decodes saves built by hand and compares the JSON that expansion makes of chosen root fields.
// Most tests go through `collected`, which returns compact JSON or the error text, so one table
// column can state either result. The tests that need the step counter, the size of a large result
// or a single array node keep the DecodedSave and call the collecting functions themselves.
// Objects often stand at top level and are reached by reference from a root member, so cycles and
// chains can be written with plain ids.
const std::string list_class = "System.Collections.Generic.List`1[[System.Int32, mscorlib]]";

// A decode failure is recorded as a test failure and yields a save without a root, so callers
// check `root` before going on. ADD_FAILURE is used because the ASSERT macros need a function
// returning void.
DecodedSave decoded(const std::string& content) {
    auto save = decode_nrbf_content(content);
    if (!save)
        ADD_FAILURE() << save.error();
    return save ? std::move(*save) : DecodedSave{};
}

// The compact JSON of collecting `names`, or the error text.
std::string collected(const std::string& content, std::vector<std::string_view> names) {
    // Not const, because expansion counts its steps in the save. Decoding afresh gives each call a
    // counter that starts at zero.
    DecodedSave save = decoded(content);
    if (!save.root)
        return "no save";
    const auto fields = collect_save_fields(save, names);
    return fields ? json::to_compact_text(*fields) : fields.error();
}

std::vector<NrbfMember> object_members(std::initializer_list<const char*> names) {
    std::vector<NrbfMember> members;
    for (const char* name : names)
        members.push_back(test::typed_member(name, BinaryType::object));
    return members;
}

const NrbfMember next_member = test::typed_member("next", BinaryType::object);

// A List of Int32 with `size` and an `_items` record written by `items`.
test::BuildStep list_object(std::int32_t id, std::int32_t size, const test::BuildStep& items) {
    // Captured by copy, since the step runs after this function has returned. `items` must write
    // its record before the size, in the order the members are declared.
    return [=](NrbfBuilder& b) {
        b.class_record(id, list_class,
                       {test::primitive_array_member("_items", primitive::int32),
                        test::primitive_member("_size", primitive::int32)},
                       std::nullopt);
        items(b);
        b.i32(size);
    };
}

TEST(CollectSaveFields, ChoosesListedMembers) {
    const std::string content =
        test::player_save({test::primitive_member("coins", primitive::int64),
                           test::primitive_member("notListed", primitive::int32)},
                          [](NrbfBuilder& b) { b.i64(5).i32(6); });
    // `notListed` decodes but is left out, because the name list decides what is collected. Listed
    // names that the save lacks add no key and cause no error.
    EXPECT_EQ(collected(content, {SAVE_FIELD_NAMES.begin(), SAVE_FIELD_NAMES.end()}),
              R"({"coins":5})");
    EXPECT_EQ(SAVE_FIELD_NAMES.size(), 72u);
    EXPECT_EQ(SAVE_FIELD_NAMES.front(), "playfabID");
    EXPECT_EQ(SAVE_FIELD_NAMES.back(), "currentModulePreset");
}

TEST(CollectSaveFields, ReferencesAndCycles) {
    // `$cycle` marks an id that is already being expanded further up, not one merely seen before:
    // object 2 under both `a` and `b` is written out twice. The root's id counts from the start,
    // hence `$cycle` 1. An inline object does not enter its own id, so in that row object 2
    // appears once inline and once through the reference, and the next reference to 2 is cut.
    const struct {
        const char* name;
        std::string content;
        std::string json;
    } rows[] = {
        {"a self-reference inside a referenced object",
         test::player_save(
             object_members({"a"}), [](NrbfBuilder& b) { b.reference(2); },
             [](NrbfBuilder& b) { b.class_record(2, "Node", {next_member}, 2).reference(2); }),
         R"({"a":{"fields":{"next":{"$cycle":2}},"type":"Node"}})"},
        {"a field referring to the root",
         test::player_save(object_members({"a"}), [](NrbfBuilder& b) { b.reference(1); }),
         R"({"a":{"$cycle":1}})"},
        {"one object under two members",
         test::player_save(
             object_members({"a", "b"}), [](NrbfBuilder& b) { b.reference(2).reference(2); },
             [](NrbfBuilder& b) {
                 b.class_record(2, "Node", {next_member}, 2).object_string(3, "x");
             }),
         R"({"a":{"fields":{"next":"x"},"type":"Node"},"b":{"fields":{"next":"x"},"type":"Node"}})"},
        {"an inline object referring to its own id",
         test::player_save(
             object_members({"a"}),
             [](NrbfBuilder& b) { b.class_record(2, "Node", {next_member}, 2).reference(2); }),
         R"({"a":{"fields":{"next":{"fields":{"next":{"$cycle":2}},"type":"Node"}},"type":"Node"}})"},
        {"a 2 x 3 Int32 array",
         test::player_save(
             object_members({"a"}),
             [](NrbfBuilder& b) {
                 b.binary_array(2, 2, {2, 3}, {}, test::primitive_member("", primitive::int32));
                 for (int i = 1; i <= 6; ++i)
                     b.i32(i);
             }),
         R"({"a":{"lower_bounds":[0,0],"shape":[2,3],"values":[1,2,3,4,5,6]}})"},
        {"a class that only contains the list name",
         test::player_save(object_members({"a"}),
                           [](NrbfBuilder& b) {
                               // The List name stands inside this class name but not at its start.
                               // A substring match would take the object for a List and fail on
                               // the missing `_items`, or drop its type.
                               b.class_record(2, "MyList`System.Collections.Generic.List`1",
                                              {test::primitive_member("_size", primitive::int32)},
                                              2)
                                   .i32(1);
                           }),
         R"({"a":{"fields":{"_size":1},"type":"MyList`System.Collections.Generic.List`1"}})"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(collected(row.content, {"a", "b"}), row.json);
    }
}

TEST(CollectSaveFields, GenericLists) {
    const auto list_save = [](std::int32_t size, const test::BuildStep& items,
                              const test::BuildStep& after = {}) {
        return test::player_save(
            object_members({"a"}), [](NrbfBuilder& b) { b.reference(2); },
            [=](NrbfBuilder& b) {
                list_object(2, size, items)(b);
                if (after)
                    after(b);
            });
    };
    // Four slots, the last one 0, so that `_size` alone decides what is used: 2 gives [7,8], while
    // 4 keeps the 0 as a real element.
    const auto four_slots = [](NrbfBuilder& b) { b.int32_array(3, {7, 8, 9, 0}); };
    const auto without_size = test::player_save(object_members({"a"}), [](NrbfBuilder& b) {
        b.class_record(2, list_class, {test::primitive_array_member("_items", primitive::int32)},
                       std::nullopt);
        b.int32_array(3, {1});
    });
    // The size must lie between 0 and the number of slots, and a missing size is an error rather
    // than a sign to take the whole array. `_items` must be an array even when the size is 0, so a
    // null, a string and the List itself are refused although no element would be read.
    const struct {
        const char* name;
        std::string content;
        std::string json;
    } rows[] = {
        {"_size 2 of 4 slots", list_save(2, four_slots), R"({"a":[7,8]})"},
        {"_size 4 of 4 slots", list_save(4, four_slots), R"({"a":[7,8,9,0]})"},
        {"_size 5 of 4 slots", list_save(5, four_slots), "List size exceeds capacity"},
        {"_size 0, _items null", list_save(0, [](NrbfBuilder& b) { b.null_object(); }),
         "Invalid List backing array"},
        {"_size -1", list_save(-1, four_slots), "Invalid List size"},
        {"_size missing", without_size, "Invalid List size"},
        {"_items referring to the List", list_save(0, [](NrbfBuilder& b) { b.reference(2); }),
         "Invalid List backing array"},
        {"_items a string", list_save(0, [](NrbfBuilder& b) { b.object_string(3, "values"); }),
         "Invalid List backing array"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(collected(row.content, {"a"}), row.json);
    }
}

// A chain of `length` objects, each referring to the next; the last one's member is null.
std::string reference_chain(int length) {
    return test::player_save(
        object_members({"a"}), [](NrbfBuilder& b) { b.reference(2); },
        [length](NrbfBuilder& b) {
            // Ids run from 2 to length + 1, and each object is a top-level record. The records are
            // not nested in one another, so the decoder's depth limit stays out of the way and
            // expansion is what gets tested.
            for (int i = 0; i < length; ++i) {
                const std::int32_t id = 2 + i;
                if (i == 0)
                    b.class_record(id, "Link", {next_member}, 2);
                else
                    b.class_with_id(id, 2);
                if (i + 1 < length)
                    b.reference(id + 1);
                else
                    b.null_object();
            }
        });
}

TEST(CollectSaveFields, Limits) {
    // A chain this short is far from a million steps, so depth is what stops the 51st object.
    // EXPECT_NE rules out just this message; a failed decode is reported by `decoded`.
    EXPECT_NE(collected(reference_chain(50), {"a"}), "Save graph expansion limit exceeded");
    EXPECT_EQ(collected(reference_chain(51), {"a"}), "Save graph expansion limit exceeded");

    // 200,000 Int32 in each of five arrays: the first four fields visit 800,004 values, the fifth
    // passes 1,000,000.
    const auto steps_save = test::player_save(
        object_members({"a", "b", "c", "d", "e"}),
        [](NrbfBuilder& b) {
            for (int id = 2; id <= 6; ++id)
                b.reference(id);
        },
        [](NrbfBuilder& b) {
            for (int id = 2; id <= 6; ++id) {
                b.array_single_primitive(id, 45'000, primitive::int32);
                for (int i = 0; i < 45'000; ++i)
                    b.i32(i);
            }
        });
    DecodedSave save = decoded(steps_save);
    ASSERT_TRUE(save.root);
    // The five arrays hold 225,000 values of the budget: repeat the fields to pass a million steps.
    std::vector<std::string_view> names;
    // One round visits 5 x 45,000 = 225,000 elements, so four rounds come to 900,000 and the fifth
    // passes 1,000,000. This works because a repeated name is expanded again and counted again.
    for (int round = 0; round < 5; ++round)
        names.insert(names.end(), {"a", "b", "c", "d", "e"});
    const auto fields = collect_save_fields(save, names);
    ASSERT_FALSE(fields);
    EXPECT_EQ(fields.error(), "Save graph expansion limit exceeded");
    // The depth limit gives the same message, so the counter shows that steps were the cause. It
    // keeps its value after the failure.
    EXPECT_GT(save.expansion_steps, 1'000'000u);
}

// The text produced is bounded apart from the steps: many references to one long string.
TEST(CollectSaveFields, TextOutputIsBounded) {
    // The 1,048,576-character string is stored once, in the first slot, and the other slots refer
    // to it. The stream stays near 1 MiB while the output grows by that much per reference, with
    // few steps and little depth.
    const auto shared_string = [](int references) {
        return test::player_save(
            object_members({"presetName"}), [](NrbfBuilder& b) { b.reference(2); },
            [references](NrbfBuilder& b) {
                b.array_single_string(2, references).object_string(3, std::string(1 << 20, 's'));
                for (int i = 1; i < references; ++i)
                    b.reference(3);
            });
    };
    DecodedSave sixty = decoded(shared_string(60));
    const auto collected_sixty = collect_save_fields(sixty, SAVE_FIELD_NAMES);
    ASSERT_TRUE(collected_sixty) << collected_sixty.error();
    EXPECT_EQ((*collected_sixty)["presetName"]["values"].size(), 60u);

    // Sixty copies make 62,914,560 characters and seventy make 73,400,320, so the bound on text
    // lies between them.
    DecodedSave seventy = decoded(shared_string(70));
    const auto collected_seventy = collect_save_fields(seventy, SAVE_FIELD_NAMES);
    ASSERT_FALSE(collected_seventy);
    EXPECT_EQ(collected_seventy.error(), "Save graph expansion limit exceeded");
}

TEST(CollectSaveArray, FirstFailureUnchanged) {
    const std::string content = test::player_save(
        object_members({"a"}),
        [](NrbfBuilder& b) {
            // After a good string come two Lists that fail differently: 4 claims 9 elements with 1
            // slot, and 5 has size -1. The message therefore tells which failure was returned.
            b.array_single_object(2, 3).object_string(3, "ok").reference(4).reference(5);
        },
        [](NrbfBuilder& b) {
            list_object(4, 9, [](NrbfBuilder& items) { items.int32_array(6, {1}); })(b);
            list_object(5, -1, [](NrbfBuilder& items) { items.int32_array(7, {1}); })(b);
        });
    DecodedSave save = decoded(content);
    ASSERT_TRUE(save.root);
    // The array is collected directly, not through a root field, so the path used to detect cycles
    // has to be started here with the root's id.
    SavePath path{save.root_id};
    const auto values =
        collect_save_array(save, *save.root->find_member("a")->array_node(), path, 0);
    ASSERT_FALSE(values);
    // List 4 comes first in element order, so its error is passed up as it was, in place of a
    // partial array or the later `Invalid List size`.
    EXPECT_EQ(values.error(), "List size exceeds capacity");
}

}  // namespace
}  // namespace corvane::game_profile::nrbf
