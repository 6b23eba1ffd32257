/*
 * Builds the bytes of a complete BinaryFormatter stream for one large save object. The root's
 * member list goes first, then its values in the same order, then the objects those values point
 * to, in ascending order of id. Scalars, enums and some strings sit inline, while arrays, lists,
 * the dictionary and linked objects are given as ids and written later, so an id used in a
 * reference has to match the record that follows. The small helpers compose type names, number
 * series and null runs. The content is fixed except for the run count, which sets the length of
 * the run list and the ids after it.
 */
#include "support/game_profile/realistic_save.hpp"

#include <string>
#include <vector>

#include "support/game_profile/nrbf_builder.hpp"

namespace corvane::test {

namespace {

// The generator's assembly and the core library as Mono names them.
const std::string own_assembly = "full, Version=0.0.0.0, Culture=neutral, PublicKeyToken=null";
// Both assembly names have to be defined above the class-name constants below, because those call
// core() while the file's globals are being initialized, which happens in order of definition.
const std::string core_assembly =
    "mscorlib, Version=4.0.0.0, Culture=neutral, PublicKeyToken=b77a5c561934e089";

// Gives the assembly-qualified form a type needs when it stands as a generic argument. The classes
// of this assembly that have a record of their own use the bare name plus library id 2 instead.
std::string own(const std::string& type) {
    return type + ", " + own_assembly;
}
std::string core(const std::string& type) {
    return type + ", " + core_assembly;
}
// The argument must already be assembly-qualified. The inner brackets enclose that one argument,
// whose name contains commas, and the outer pair encloses the argument list.
std::string list_of(const std::string& argument) {
    return "System.Collections.Generic.List`1[[" + argument + "]]";
}
// Each argument brings its own brackets here, so the two classes built from this add just the
// outer pair.
const std::string string_and_int = "[" + core("System.String") + "],[" + core("System.Int32") + "]";
const std::string dictionary_class =
    "System.Collections.Generic.Dictionary`2[" + string_and_int + "]";
const std::string pair_class = "System.Collections.Generic.KeyValuePair`2[" + string_and_int + "]";
const std::string comparer_class =
    "System.Collections.Generic.GenericEqualityComparer`1[[" + core("System.String") + "]]";

// Midnight of 1 January 2024 in ticks of 100 ns since the start of year 1: 738885 days of
// 864000000000 ticks.
constexpr std::int64_t jan_2024_ticks = 638396640000000000LL;
// A serialized DateTime holds its ticks in the low 62 bits and its kind in the top two, so a kind
// is combined with ticks by a bitwise or. With neither bit set the kind is unspecified.
constexpr std::uint64_t utc_kind = 1ULL << 62;
constexpr std::uint64_t local_kind = 1ULL << 63;

// An arithmetic series: ints(12, 0, 3) gives 0, 3, 6 up to 33.
std::vector<std::int32_t> ints(int count, int start, int step) {
    std::vector<std::int32_t> values;
    for (int i = 0; i < count; ++i)
        values.push_back(start + i * step);
    return values;
}

// The array record holds the length and element type, and the elements follow as bare bytes, one
// per boolean. The length is taken from the same vector as the elements, so the two cannot
// disagree.
void bool_array(NrbfBuilder& b, std::int32_t id, const std::vector<bool>& values) {
    b.array_single_primitive(id, static_cast<std::int32_t>(values.size()), primitive::boolean);
    for (const bool value : values)
        b.u8(value ? 1 : 0);
}

// Sets index 0 and then each multiple of period: flags(12, 5) is true at 0, 5 and 10. The period
// must not be zero, as it is a divisor.
std::vector<bool> flags(int count, int period) {
    std::vector<bool> values;
    for (int i = 0; i < count; ++i)
        values.push_back(i % period == 0);
    return values;
}

// Same layout as bool_array, with eight bytes per element.
void double_array(NrbfBuilder& b, std::int32_t id, const std::vector<double>& values) {
    b.array_single_primitive(id, static_cast<std::int32_t>(values.size()), primitive::double_);
    for (const double value : values)
        b.f64(value);
}

// The nulls Mono writes for a run of empty slots.
void null_slots(NrbfBuilder& b, int count) {
    // The format has three null records: a single null, a run with a one-byte count and a run with
    // a four-byte count. One slot takes the first, 2 to 255 the second and 256 or more the third,
    // while a count of 0 writes nothing. For example, 6 free slots become one short run, and 424
    // become one long run.
    if (count == 1)
        b.null_object();
    else if (count > 1 && count < 256)
        b.null_run_256(static_cast<std::uint8_t>(count));
    else if (count >= 256)
        b.null_run(count);
}

}  // namespace

// Appends strictly in stream order, so moving a statement changes the format and not just the
// layout of the code. Every id has to be unique across objects, strings and the library.
std::string realistic_player_save(int runs) {
    NrbfBuilder b;
    // Id 1 names the root object and id 2 the library that the program's own classes refer to,
    // which leaves 3 as the first free id for the strings and objects below.
    b.header(1).library(2, own_assembly);
    // Names and types are written once, here, and the values after them carry neither. A member
    // added, removed or moved in this list needs the same change at the same position among the
    // values, or a reader takes every later value for the wrong member.
    b.class_record(1, "SaveLoad+PlayerData",
                   {typed_member("playfabID", BinaryType::string),
                    typed_member("userName", BinaryType::string),
                    primitive_member("versionNumber", primitive::int32),
                    primitive_member("dataVersion", primitive::int32),
                    primitive_member("saveRevision", primitive::int64),
                    primitive_member("lastCloudSaveTime", primitive::datetime),
                    primitive_array_member("cardLevel", primitive::int32),
                    primitive_array_member("cardCount", primitive::int32),
                    primitive_array_member("cardUnlocked", primitive::boolean),
                    primitive_array_member("cardActive", primitive::boolean),
                    primitive_array_member("cardMasteryUnlocked", primitive::boolean),
                    primitive_member("slotsUnlocked", primitive::int32),
                    primitive_member("currentPreset", primitive::int32),
                    typed_member("presetName", BinaryType::string_array),
                    system_class_member("slotPresetCardAssignedBool", "System.Boolean[][]"),
                    system_class_member("slotPresetCardInt", "System.Int32[,]"),
                    primitive_array_member("researchLevel", primitive::int32),
                    primitive_array_member("researchPercentComplete", primitive::double_),
                    system_class_member("researchCompleteDate", "System.DateTime[]"),
                    primitive_array_member("labResearchInt", primitive::int32),
                    primitive_array_member("labActiveBool", primitive::boolean),
                    primitive_member("labLevel", primitive::int32),
                    primitive_member("labsUnlocked", primitive::int32),
                    primitive_array_member("labSpeedUpSpeed", primitive::single),
                    primitive_array_member("labSpeedUpRemainingSeconds", primitive::double_),
                    system_class_member("completedLabs", list_of(own("CompletedLab"))),
                    primitive_array_member("upgradeWorkshopLevel", primitive::int32),
                    primitive_array_member("upgradeWorkshopDefenseLevel", primitive::int32),
                    primitive_array_member("upgradeWorkshopUtilityLevel", primitive::int32),
                    primitive_array_member("upgradeTierUnlocked", primitive::boolean),
                    primitive_array_member("upgradeDefenseTierUnlocked", primitive::boolean),
                    primitive_array_member("upgradeUtilityTierUnlocked", primitive::boolean),
                    primitive_member("currentWorkshopPreset", primitive::int32),
                    typed_member("workshopPresetName", BinaryType::string_array),
                    primitive_member("coins", primitive::int64),
                    primitive_member("gems", primitive::int64),
                    primitive_member("stones", primitive::int64),
                    primitive_member("medals", primitive::int32),
                    primitive_array_member("highestWaveThisTier", primitive::int32),
                    primitive_array_member("highestCoinsEarnedThisTier", primitive::double_),
                    primitive_array_member("highestCellsEarnedThisTier", primitive::double_),
                    primitive_array_member("roundsStartedThisTier", primitive::int32),
                    primitive_array_member("ultimateWeaponUnlocked", primitive::boolean),
                    primitive_array_member("ultimateWeaponLevel", primitive::int32),
                    primitive_array_member("ultimateWeaponPlusUnlocked", primitive::boolean),
                    primitive_array_member("ultimateWeaponPlusLevel", primitive::int32),
                    system_class_member("completedMissionsThisWeek", list_of(core("System.Int32"))),
                    primitive_member("completedMissionsTotal", primitive::int32),
                    primitive_array_member("boxClaimed", primitive::boolean),
                    primitive_member("weekMonday", primitive::datetime),
                    primitive_member("guildChestClaimedWeek", primitive::datetime),
                    primitive_member("currentTier", primitive::int32),
                    primitive_member("currentWave", primitive::int32),
                    primitive_member("cash", primitive::double_),
                    primitive_array_member("upgradeLevel", primitive::int32),
                    primitive_array_member("upgradeDefenseLevel", primitive::int32),
                    primitive_array_member("upgradeUtilityLevel", primitive::int32),
                    primitive_member("demonModeUsedThisRound", primitive::boolean),
                    primitive_member("demonModeOffCooldown", primitive::boolean),
                    primitive_member("demonModeWavesUntilRefresh", primitive::int32),
                    primitive_member("demonTimer", primitive::single),
                    primitive_member("nukeUsedThisRound", primitive::boolean),
                    primitive_member("nukeOffCooldown", primitive::boolean),
                    primitive_member("nukeWavesUntilRefresh", primitive::int32),
                    primitive_array_member("moduleEquipped", primitive::int32),
                    system_class_member("slotLevels", dictionary_class),
                    primitive_member("moduleCannonShards", primitive::int32),
                    primitive_member("moduleArmorShards", primitive::int32),
                    primitive_member("moduleGeneratorShards", primitive::int32),
                    primitive_member("moduleCoreShards", primitive::int32),
                    primitive_member("moduleRerollCurrency", primitive::int64),
                    primitive_member("currentModulePreset", primitive::int32),
                    typed_member("boxed", BinaryType::object),
                    primitive_member("prestige", primitive::decimal),
                    primitive_member("grade", primitive::char_),
                    primitive_member("playTime", primitive::timespan),
                    class_member("bestRarity", "Rarity", 2),
                    typed_member("misc", BinaryType::object_array),
                    typed_member("manyNulls", BinaryType::string_array),
                    system_class_member("offsetArray", "System.Int32[]"),
                    class_member("module", "Module", 2),
                    typed_member("sharedA", BinaryType::string),
                    typed_member("sharedB", BinaryType::string),
                    system_class_member("runs", list_of(own("RunSummary")))},
                   2);
    // PlayerData's values, in member order.
    b.object_string(3, "7AB3C9D1E2F3").object_string(4, "Tester");
    // The values of versionNumber to lastCloudSaveTime. The extra 1234567 ticks put the time
    // 0.1234567 seconds past midnight, so it has a fraction of a second down to the last tick.
    b.i32(251).i32(28).i64(1234).u64(utc_kind | (jan_2024_ticks + 1234567));
    // The five card arrays, cardLevel to cardMasteryUnlocked. These are forward references, whose
    // records come after the root's last value.
    b.reference(5).reference(6).reference(7).reference(8).reference(9);
    b.i32(9).i32(1);
    // Eight consecutive members, presetName to labActiveBool, take ids 10 to 17 in member order.
    for (int id = 10; id <= 17; ++id)
        b.reference(id);
    b.i32(4).i32(4);
    // Nine members, labSpeedUpSpeed to upgradeUtilityTierUnlocked.
    for (int id = 18; id <= 26; ++id)
        b.reference(id);
    b.i32(0).reference(27);
    b.i64(9876543210LL).i64(4321).i64(210).i32(77);
    // Nine members, highestWaveThisTier to completedMissionsThisWeek. The last one, id 36, is a
    // list object and not a plain array.
    for (int id = 28; id <= 36; ++id)
        b.reference(id);
    b.i32(321).reference(37);
    // Both hold the ticks of Monday 5 October 2026. weekMonday is marked as local time and
    // guildChestClaimedWeek has no kind bits, so together with the UTC dates all three kinds occur
    // in the save.
    b.u64(local_kind | 639267552000000000ULL).u64(639267552000000000ULL);
    b.i32(10).i32(1234).f64(5.5e9);
    b.reference(38).reference(39).reference(40);
    // Seven values for demonModeUsedThisRound to nukeWavesUntilRefresh, with booleans of one byte
    // between four-byte numbers. A wrong width here would shift all that follows.
    b.u8(1).u8(0).i32(3).f32(0.1f).u8(0).u8(1).i32(0);
    b.reference(41).reference(42);
    // The four shard counts are 32-bit, but moduleRerollCurrency is declared int64 and so needs
    // i64.
    b.i32(150).i32(90).i32(45).i32(12).i64(5000).i32(2);
    // The members the profile does not read.
    b.primitive_typed(primitive::int32).i32(42);
    // A decimal travels as text. A char is its UTF-8 bytes without a length, here three bytes for
    // one character. The time span is in ticks: 126000000000 is 12600 seconds, or 3.5 hours.
    b.text("12.5").raw("\xE2\x82\xAC").i64(126000000000LL);
    // An enum is written in place as a class record with the one field value__. As a value type it
    // has a negative id and no reference leads to it.
    b.class_record(-43, "Rarity", {primitive_member("value__", primitive::int32)}, 2).i32(2);
    b.reference(44).reference(45).reference(46).reference(47);
    // sharedA defines string 48 in place and sharedB points back to it, so both members name one
    // string object. Id 49 is the run list, written further down.
    b.object_string(48, "shared text").reference(48).reference(49);

    // The objects behind the references, as Mono writes them after the root.
    b.int32_array(5, ints(12, 1, 1)).int32_array(6, ints(12, 0, 3));
    bool_array(b, 7, flags(12, 2));
    bool_array(b, 8, flags(12, 3));
    bool_array(b, 9, flags(12, 5));
    // An empty slot between strings needs its own null record, since elements are matched to
    // indices purely by their order.
    b.array_single_string(10, 4)
        .object_string(50, "Farm")
        .null_object()
        .object_string(51, "Push")
        .null_object();
    // Array type 1 is jagged: the outer array holds two references, and its rows follow much later
    // as arrays 52 and 53 with 2 and 3 elements. The empty member name is unused, as the
    // descriptor gives just the element type.
    b.binary_array(11, 1, {2}, {}, primitive_array_member("", primitive::boolean))
        .reference(52)
        .reference(53);
    // Array type 2 is rectangular, with one length per dimension. The six values follow row by
    // row, so the first row is 1, 2, 3 and the second 4, 5, 6.
    b.binary_array(12, 2, {2, 3}, {}, primitive_member("", primitive::int32));
    for (int value = 1; value <= 6; ++value)
        b.i32(value);
    b.int32_array(13, ints(10, 0, 2));
    double_array(b, 14, {0.0, 0.25, 1.0, 0.5, 0.0, 0.0, 0.75, 0.0, 0.0, 0.125});
    // Two UTC dates one day apart: 864000000000 ticks are 24 hours.
    b.array_single_primitive(15, 2, primitive::datetime)
        .u64(utc_kind | jan_2024_ticks)
        .u64(utc_kind | (jan_2024_ticks + 864000000000LL));
    // Arrays 16 to 19 have four entries each, matching the value 4 written for labsUnlocked.
    b.int32_array(16, {3, 7, -1, 0});
    bool_array(b, 17, {true, true, false, false});
    b.array_single_primitive(18, 4, primitive::single).f32(1.5f).f32(2.0f).f32(1.0f).f32(1.0f);
    double_array(b, 19, {3600.0, 0.0, 0.0, 0.0});
    // A List is stored as its private fields: the backing array, the number of slots in use and a
    // change counter. _size is what separates real elements from spare capacity.
    const std::vector<NrbfMember> list_members = {class_member("_items", "CompletedLab[]", 2),
                                                  primitive_member("_size", primitive::int32),
                                                  primitive_member("_version", primitive::int32)};
    // The list is a core library class, hence no library id, although its element type comes from
    // library 2. Its one element is in backing array 54.
    b.class_record(20, list_of(own("CompletedLab")), list_members, std::nullopt)
        .reference(54)
        .i32(1)
        .i32(1);
    b.int32_array(21, ints(6, 10, 5)).int32_array(22, ints(5, 3, 2)).int32_array(23, ints(4, 1, 1));
    bool_array(b, 24, {true, false, true, false});
    bool_array(b, 25, {true, true});
    bool_array(b, 26, {false});
    b.array_single_string(27, 2).object_string(55, "Default").null_object();
    b.int32_array(28, {5000, 3200, 1800});
    double_array(b, 29, {1.5e12, 2.25e10, 0.0});
    double_array(b, 30, {120000.0, 5000.5, 0.0});
    b.int32_array(31, {100, 40, 7});
    bool_array(b, 32, {true, false, true});
    b.int32_array(33, {12, 0, 3});
    bool_array(b, 34, {false, false, false});
    b.int32_array(35, {0, 0, 0});
    // The same three list fields, but _items is a primitive array here because the elements are
    // integers. Array 56 has four slots and _size is 3, so its trailing 0 is spare room and not an
    // element.
    b.class_record(36, list_of(core("System.Int32")),
                   {primitive_array_member("_items", primitive::int32),
                    primitive_member("_size", primitive::int32),
                    primitive_member("_version", primitive::int32)},
                   std::nullopt)
        .reference(56)
        .i32(3)
        .i32(3);
    bool_array(b, 37, {true, false, false});
    b.int32_array(38, ints(6, 100, 10))
        .int32_array(39, ints(5, 50, 5))
        .int32_array(40, ints(4, 20, 1));
    b.int32_array(41, {11, 22, 33, 44});
    // A Dictionary serializes through its own set of members, not its internal buckets: a version,
    // the comparer object, the hash size and an array of pairs. Objects 57 and 58 supply the
    // comparer and the pairs.
    b.class_record(42, dictionary_class,
                   {primitive_member("Version", primitive::int32),
                    system_class_member("Comparer", comparer_class),
                    primitive_member("HashSize", primitive::int32),
                    system_class_member("KeyValuePairs", pair_class + "[]")},
                   std::nullopt)
        .i32(2)
        .reference(57)
        .i32(3)
        .reference(58);
    // Elements of an object array have no common type, so the integer carries its own type tag,
    // the string is a full record with an id and the empty slot is a null record.
    b.array_single_object(44, 3)
        .primitive_typed(primitive::int32)
        .i32(1)
        .object_string(59, "x")
        .null_object();
    // 600 is beyond the one-byte count, so this exercises the long null run, which fills the whole
    // array with a single record.
    b.array_single_string(45, 600).null_run(600);
    // Array type 3 is one-dimensional with a lower bound: three elements at indices 5, 6 and 7.
    b.binary_array(46, 3, {3}, {5}, primitive_member("", primitive::int32)).i32(7).i32(8).i32(9);
    // Linked refers to id 47, the object itself. Code that follows references without tracking
    // where it has been would not come to an end on this cycle.
    b.class_record(47, "Module",
                   {typed_member("name", BinaryType::string), class_member("Linked", "Module", 2)},
                   2)
        .object_string(60, "Core")
        .reference(47);
    // Follows the growth of a List filled one element at a time: four slots at first, doubled when
    // full. 10 runs give 4, 8, 16 and so 6 spare slots, while 4 runs fit exactly and leave none.
    int capacity = 4;
    while (capacity < runs)
        capacity *= 2;
    const std::vector<NrbfMember> run_list_members = {
        class_member("_items", "RunSummary[]", 2), primitive_member("_size", primitive::int32),
        primitive_member("_version", primitive::int32)};
    // With one change per added element, the change counter equals the element count.
    b.class_record(49, list_of(own("RunSummary")), run_list_members, std::nullopt)
        .reference(62)
        .i32(runs)
        .i32(runs);
    bool_array(b, 52, {true, false});
    bool_array(b, 53, {false, true, true});
    // Backing array of the CompletedLab list: one reference and three empty slots, as _size is 1
    // and the capacity 4.
    b.binary_array(54, 0, {4}, {}, class_member("", "CompletedLab", 2)).reference(63);
    null_slots(b, 3);
    b.int32_array(56, {1, 2, 3, 0});
    // The comparer has no fields, so the record consists of its class description alone.
    b.class_record(57, comparer_class, {}, std::nullopt);
    // The pairs are value types, so the two elements follow in place with negative ids instead of
    // references.
    b.binary_array(58, 0, {2}, {}, system_class_member("", pair_class));
    b.class_record(
         -64, pair_class,
         {typed_member("key", BinaryType::string), primitive_member("value", primitive::int32)},
         std::nullopt)
        .object_string(65, "cannon")
        .i32(3);
    // Reuses the class description of record -64 and so writes just the ids and values. The
    // described record has to come first.
    b.class_with_id(-66, -64).object_string(67, "armor").i32(2);
    b.binary_array(62, 0, {capacity}, {}, class_member("", "RunSummary", 2));
    // Run i has id 68 + i. The records written in the last loop depend on the same numbering.
    for (int i = 0; i < runs; ++i)
        b.reference(68 + i);
    // The references and nulls together must fill exactly capacity slots, or the next record would
    // be read as an element.
    null_slots(b, capacity - runs);
    // The lab's completion date is midnight UTC on 1 February 2025.
    b.class_record(63, "CompletedLab",
                   {primitive_member("LabNumber", primitive::int32),
                    primitive_member("Level", primitive::int32),
                    primitive_member("DateCompleted", primitive::datetime)},
                   2)
        .i32(3)
        .i32(5)
        .u64(utc_kind | 638739648000000000ULL);
    for (int i = 0; i < runs; ++i) {
        // The first run spells out the class and the others point to it by id 68, which keeps
        // member names out of the repeated records. This is why at least one run is needed for the
        // description to appear.
        if (i == 0) {
            b.class_record(68, "RunSummary",
                           {primitive_member("tier", primitive::int32),
                            primitive_member("wave", primitive::int32),
                            primitive_member("coinsEarned", primitive::double_),
                            primitive_member("cellsEarned", primitive::int64),
                            primitive_member("endedAt", primitive::datetime),
                            typed_member("killedBy", BinaryType::string),
                            typed_member("notes", BinaryType::string)},
                           2);
        } else {
            b.class_with_id(68 + i, 68);
        }
        // Tiers cycle through 1 to 12: run 11 has tier 12 and run 12 has tier 1 again.
        const int tier = 1 + i % 12;
        const int wave = 1000 + i * 37;
        // String ids start after the last run id and take two per run. With 10 runs the runs use
        // 68 to 77, run 0 has strings 78 and 79, and run 9 has 96 and 97.
        const std::int32_t text_id = 68 + runs + 2 * i;
        b.i32(tier).i32(wave).f64(1.0e9 + i * 12345.5).i64(40000 + i);
        // 36000000000 ticks are one hour, so run 24 ends at midnight on 2 January 2024.
        b.u64(utc_kind | static_cast<std::uint64_t>(jan_2024_ticks + i * 36000000000LL));
        // The wave and run numbers make the texts differ between runs, so each is a string record
        // of its own and not a reference to an earlier one.
        b.object_string(text_id, "Boss wave " + std::to_string(wave));
        b.object_string(text_id + 1, "run " + std::to_string(i) +
                                         " of the weekly tournament bracket, tier " +
                                         std::to_string(tier));
    }
    b.end();
    return b.content();
}

}  // namespace corvane::test
