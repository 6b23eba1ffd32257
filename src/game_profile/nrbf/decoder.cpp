/*
 * Decodes a gzip-compressed save into a graph of values read from an NRBF record stream. The file
 * is checked and inflated, then records are read one after another until the end record; class and
 * array records call back into the record reader for nested values. One NrbfReader is passed
 * through all of it: its position only moves forward, and it gathers class layouts, library ids,
 * registered objects and running totals. References stay plain ids while reading, since a target
 * may come later, and are checked once the object table is complete.
 */
#include "game_profile/nrbf/decoder.hpp"

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "common/unicode.hpp"
#include "game_profile/nrbf/gzip_member.hpp"

namespace corvane::game_profile::nrbf {

namespace {

// Record type codes of the stream.
enum RecordCode : std::uint8_t {
    // Valid only as the first byte of the content, where decode_nrbf_content checks it.
    // read_nrbf_record has no case for it, so a second header fails as unsupported.
    serialized_stream_header = 0,
    class_with_id = 1,
    system_class_with_members_and_types = 4,
    class_with_members_and_types = 5,
    binary_object_string = 6,
    binary_array = 7,
    member_primitive_typed = 8,
    member_reference = 9,
    object_null = 10,
    message_end = 11,
    binary_library = 12,
    object_null_multiple_256 = 13,
    object_null_multiple = 14,
    array_single_primitive = 15,
    array_single_object = 16,
    array_single_string = 17,
};

// BinaryTypeEnumeration values that carry a primitive type code.
constexpr std::uint8_t binary_type_primitive = 0;
// This kind is followed by a class name, and the class kind below by a class name and a library
// id, not by a primitive type code.
constexpr std::uint8_t binary_type_system_class = 3;
constexpr std::uint8_t binary_type_class = 4;
constexpr std::uint8_t binary_type_primitive_array = 7;

// BinaryArrayTypeEnumeration: 3 to 5 carry lower bounds.
constexpr std::uint8_t binary_array_single_offset = 3;
// Also the highest layout that read_binary_array accepts.
constexpr std::uint8_t binary_array_rectangular_offset = 5;

common::Unexpected<std::string> truncated_at(std::size_t position) {
    return common::fail(fmt::format("Truncated save record at byte {}", position));
}

common::Result<std::string_view> take_bytes(NrbfReader& reader, std::size_t count) {
    // Compares with the bytes left instead of adding to position, so a huge count cannot wrap
    // round. Position never passes the end, so the subtraction cannot underflow. With 10 bytes and
    // position 8, a count of 2 succeeds and 3 fails without moving.
    if (reader.content.size() - reader.position < count)
        return truncated_at(reader.position);
    const std::string_view bytes = reader.content.substr(reader.position, count);
    reader.position += count;
    return bytes;
}

// Little-endian unsigned integer of `Size` bytes.
template <std::size_t Size>
common::Result<std::uint64_t> read_le(NrbfReader& reader) {
    const auto bytes = take_bytes(reader, Size);
    if (!bytes)
        return common::fail(bytes.error());
    std::uint64_t value = 0;
    // Bytes 2C 01 give 0x2C + (0x01 << 8) = 300. The cast to unsigned char stops a byte such as
    // 0xFF from being sign-extended over the higher bits.
    for (std::size_t i = 0; i < Size; ++i)
        value |= static_cast<std::uint64_t>(static_cast<unsigned char>((*bytes)[i])) << (8 * i);
    return value;
}

common::Result<std::uint8_t> read_u8(NrbfReader& reader) {
    if (reader.position >= reader.content.size())
        return truncated_at(reader.position);
    return static_cast<std::uint8_t>(reader.content[reader.position++]);
}

common::Result<std::int32_t> read_i32(NrbfReader& reader) {
    const auto raw = read_le<4>(reader);
    if (!raw)
        return common::fail(raw.error());
    // Reinterprets the 32 bits as two's complement: FF FF FF FF becomes -1.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(*raw));
}

SaveValue float_value(double number) {
    // JSON has no notation for NaN or infinity, so such a number is kept as its 64 raw bits under
    // a tag.
    if (std::isfinite(number))
        return SaveValue::scalar(json::json_double(number));
    std::uint64_t bits = 0;
    std::memcpy(&bits, &number, sizeof bits);
    return SaveValue::tagged({SaveTaggedPrimitive::Tag::non_finite_float, bits});
}

SaveValue text_value(std::string text) {
    return SaveValue::text(std::make_shared<const std::string>(std::move(text)));
}

// Bytes of a UTF-8 sequence by its first byte; 0 for a byte no sequence starts with.
std::size_t utf8_sequence_length(std::uint8_t first) {
    // The ranges leave out 80 to BF, which only continue a sequence, C0 and C1, which would start
    // overlong forms, and F5 upwards, which would pass U+10FFFF.
    if (first <= 0x7F)
        return 1;
    if (first >= 0xC2 && first <= 0xDF)
        return 2;
    if (first >= 0xE0 && first <= 0xEF)
        return 3;
    if (first >= 0xF0 && first <= 0xF4)
        return 4;
    return 0;
}

// A character has no length prefix, so its first byte decides how many follow: E2 82 AC has length
// 3, takes two more bytes and becomes one three-byte text.
common::Result<SaveValue> read_char(NrbfReader& reader) {
    const std::size_t start = reader.position;
    const auto first = read_u8(reader);
    if (!first)
        return common::fail(first.error());
    const std::size_t length = utf8_sequence_length(*first);
    if (length == 0)
        return common::fail(std::string("Invalid character"));
    // For a one-byte character this takes zero bytes, which succeeds even at the end of the
    // content.
    const auto rest = take_bytes(reader, length - 1);
    if (!rest)
        return common::fail(rest.error());
    const std::string_view character = reader.content.substr(start, length);
    // The length came from the first byte alone; this check covers the continuation bytes.
    if (!common::is_valid_utf8(character))
        return common::fail(std::string("Invalid character"));
    return text_value(std::string(character));
}

// Reads a value as the Part's class members do: an inline primitive, or a record whose Library
// outcomes are skipped.
common::Result<SaveValue> read_member_value(NrbfReader& reader, const SaveMember& member,
                                            std::uint32_t depth) {
    // An inline primitive has no record code before it. The dereference holds because
    // read_member_type_info returns a type code for this kind or fails.
    if (member.binary_type == binary_type_primitive)
        return read_primitive_value(reader, *member.primitive_type);
    for (;;) {
        // One level deeper than the record that owns the member, so nesting runs into the depth
        // limit in read_nrbf_record.
        auto outcome = read_nrbf_record(reader, depth + 1);
        if (!outcome)
            return common::fail(outcome.error());
        switch (outcome->kind) {
            case RecordKind::library:
                continue;
            case RecordKind::value:
                return std::move(outcome->value);
            case RecordKind::end:
            case RecordKind::null_run:
                // A member takes exactly one value, so a null run fails here even when its count
                // is 1. A single null comes as an object_null record.
                return common::fail(std::string("Unexpected end/null run in class member"));
        }
    }
}

// Class records (codes 4 and 5): ClassInfo, MemberTypeInfo, the library id for code 5, then the
// member values.
common::Result<SaveValue> read_class_record(NrbfReader& reader, bool with_library,
                                            std::uint32_t depth) {
    const auto object_id = read_i32(reader);
    if (!object_id)
        return common::fail(object_id.error());
    auto class_name = read_save_string(reader);
    if (!class_name)
        return common::fail(class_name.error());
    // Charges the member count to the collection budget as it is read, before anything is
    // allocated for the members.
    const auto member_count = read_collection_size(reader);
    if (!member_count)
        return common::fail(member_count.error());

    // The count is within the collection budget, so this reservation is bounded.
    std::vector<SaveMember> members(*member_count);
    std::unordered_set<std::string_view> seen;
    for (auto& member : members) {
        auto name = read_save_string(reader);
        if (!name)
            return common::fail(name.error());
        // Moved into the vector first, so that the view taken next refers to the stored name and
        // not to the local string.
        member.name = std::move(*name);
        // The vector never grows, so a view of a name stays valid.
        if (!seen.insert(member.name).second)
            return common::fail(std::string("Duplicate member name"));
    }
    // The kind bytes of all members come first, followed by the extra information of each in the
    // same order. For kinds 0 and 1 the stream holds 00 01 and then one type code for the first
    // member, so two passes are needed.
    const auto binary_types = take_bytes(reader, members.size());
    if (!binary_types)
        return common::fail(binary_types.error());
    for (std::size_t i = 0; i < members.size(); ++i) {
        members[i].binary_type = static_cast<std::uint8_t>((*binary_types)[i]);
        auto info = read_member_type_info(reader, members[i].binary_type);
        if (!info)
            return common::fail(info.error());
        members[i].primitive_type = *info;
    }
    if (with_library) {
        const auto library_id = read_i32(reader);
        if (!library_id)
            return common::fail(library_id.error());
        // A binary_library record with this id must have come earlier in the stream.
        if (!reader.libraries.contains(*library_id))
            return common::fail(std::string("Unknown class library"));
    }
    auto save_class = std::make_shared<const SaveClass>(std::move(*class_name), std::move(members));
    // Stored before the members are read, because a nested record may already reuse this layout
    // through class_with_id, as when an object holds another of its own class.
    reader.classes[*object_id] = save_class;
    return read_class_members(reader, *object_id, std::move(save_class), depth);
}

common::Result<SaveValue> read_binary_array(NrbfReader& reader, std::uint32_t depth) {
    const auto object_id = read_i32(reader);
    if (!object_id)
        return common::fail(object_id.error());
    const auto layout = read_u8(reader);
    if (!layout)
        return common::fail(layout.error());
    const auto rank = read_i32(reader);
    if (!rank)
        return common::fail(rank.error());
    // Rejected before the lengths are read, so the rank used for the reservation and the loop lies
    // between 1 and max_binary_array_rank.
    if (*layout > binary_array_rectangular_offset || *rank < 1 || *rank > max_binary_array_rank)
        return common::fail(std::string("Unsupported save array layout"));

    std::vector<std::uint64_t> lengths;
    lengths.reserve(static_cast<std::size_t>(*rank));
    // Starts at 1 as the neutral factor. A dimension of length 0 makes the product 0, and no
    // elements are then read.
    std::uint64_t element_count = 1;
    for (std::int32_t dimension = 0; dimension < *rank; ++dimension) {
        const auto length = read_collection_size(reader);
        if (!length)
            return common::fail(length.error());
        lengths.push_back(*length);
        // Each factor is at most the budget, so the product before the check fits 64 bits.
        element_count *= *length;
        if (element_count > max_binary_array_elements)
            return common::fail(std::string("Array too large"));
    }
    // Charged on top of the lengths, which read_collection_size has already charged one by one. A
    // 2 by 3 array costs 2 + 3 + 6 = 11.
    reader.collection_budget_used += element_count;
    if (reader.collection_budget_used > save_collection_budget)
        return common::fail(std::string("Save collection budget exceeded"));

    std::vector<std::int32_t> lower_bounds(lengths.size(), 0);
    // The bounds follow all the lengths, one for each dimension. Layouts without them keep the
    // zeros set above.
    if (*layout >= binary_array_single_offset) {
        for (auto& bound : lower_bounds) {
            const auto read = read_i32(reader);
            if (!read)
                return common::fail(read.error());
            bound = *read;
        }
    }
    const auto element_binary_type = read_u8(reader);
    if (!element_binary_type)
        return common::fail(element_binary_type.error());
    const auto element_info = read_member_type_info(reader, *element_binary_type);
    if (!element_info)
        return common::fail(element_info.error());
    // Only elements of the primitive kind are stored inline. The primitive array kind also yields
    // a type code, but its elements are whole arrays that come as records, so the code is dropped
    // here.
    const std::optional<std::uint8_t> inline_type =
        *element_binary_type == binary_type_primitive ? *element_info : std::nullopt;
    return read_array_elements(reader, *object_id, inline_type, element_count, std::move(lengths),
                               std::move(lower_bounds), depth);
}

// ArraySinglePrimitive, ArraySingleObject and ArraySingleString: one dimension from 0.
common::Result<SaveValue> read_single_array(NrbfReader& reader, bool primitive,
                                            std::uint32_t depth) {
    const auto object_id = read_i32(reader);
    if (!object_id)
        return common::fail(object_id.error());
    // With one dimension the length is also the element count, so this single charge to the budget
    // covers the array.
    const auto length = read_collection_size(reader);
    if (!length)
        return common::fail(length.error());
    // Stays empty for object and string arrays, which makes read_array_elements read each element
    // as a record.
    std::optional<std::uint8_t> inline_type;
    if (primitive) {
        const auto type = read_u8(reader);
        if (!type)
            return common::fail(type.error());
        inline_type = *type;
    }
    return read_array_elements(reader, *object_id, inline_type, *length, {*length}, {0}, depth);
}

// Wraps the result of a value reader and passes an error through. It does not set kind, so it
// relies on a new RecordOutcome starting out as a value.
common::Result<RecordOutcome> value_outcome(common::Result<SaveValue> value) {
    if (!value)
        return common::fail(value.error());
    RecordOutcome outcome;
    outcome.value = std::move(*value);
    return outcome;
}

// Takes 64 bits so that the one-byte and the signed four-byte counts both fit. Zero and negative
// counts are refused first, so the narrowing below keeps the number.
common::Result<RecordOutcome> null_run_outcome(std::int64_t count) {
    if (count <= 0)
        return common::fail(std::string("Invalid null run"));
    RecordOutcome outcome;
    outcome.kind = RecordKind::null_run;
    outcome.null_count = static_cast<std::uint32_t>(count);
    return outcome;
}

}  // namespace

common::Result<RecordOutcome> read_nrbf_record(NrbfReader& reader, std::uint32_t depth) {
    // Counts every record, nested ones and libraries included. Depth is 0 for records read by
    // decode_nrbf_content and grows by one for each enclosing class or array.
    ++reader.record_count;
    if (reader.record_count > max_save_records || depth > max_record_depth)
        return common::fail(std::string("Save record depth/count exceeded"));
    const auto code = read_u8(reader);
    if (!code)
        return common::fail(code.error());
    switch (*code) {
        case class_with_id: {
            const auto object_id = read_i32(reader);
            if (!object_id)
                return common::fail(object_id.error());
            const auto metadata_id = read_i32(reader);
            if (!metadata_id)
                return common::fail(metadata_id.error());
            // The layout must come from a class record read earlier. Unlike object references,
            // this id is resolved at once, because without the layout the bytes that follow cannot
            // be split into members.
            const auto found = reader.classes.find(*metadata_id);
            if (found == reader.classes.end())
                return common::fail(std::string("Unknown class metadata"));
            // Each object of a reused class holds a value per member, so its members are charged
            // as its class record's were; else a few wide records could be reused into millions.
            reader.collection_budget_used += found->second->members.size();
            if (reader.collection_budget_used > save_collection_budget)
                return common::fail(std::string("Save collection budget exceeded"));
            // The layout pointer is copied into the call, so it stays valid while nested records
            // add classes to the table.
            return value_outcome(read_class_members(reader, *object_id, found->second, depth));
        }
        case system_class_with_members_and_types:
            return value_outcome(read_class_record(reader, false, depth));
        case class_with_members_and_types:
            return value_outcome(read_class_record(reader, true, depth));
        case binary_object_string: {
            const auto object_id = read_i32(reader);
            if (!object_id)
                return common::fail(object_id.error());
            auto text = read_save_string(reader);
            if (!text)
                return common::fail(text.error());
            // Registered under its id so that later references to the same text resolve.
            return value_outcome(register_object(reader, *object_id, text_value(std::move(*text))));
        }
        case binary_array:
            return value_outcome(read_binary_array(reader, depth));
        // Carries its own type code but no object id, so the value is not registered and no
        // reference can name it.
        case member_primitive_typed: {
            const auto type = read_u8(reader);
            if (!type)
                return common::fail(type.error());
            return value_outcome(read_primitive_value(reader, *type));
        }
        case member_reference: {
            const auto id = read_i32(reader);
            if (!id)
                return common::fail(id.error());
            // Keeps only the id. Looking it up here would reject a reference to an object that
            // comes later or is still being read.
            return value_outcome(SaveValue::reference(*id));
        }
        case object_null:
            return value_outcome(SaveValue());
        case message_end: {
            RecordOutcome outcome;
            outcome.kind = RecordKind::end;
            return outcome;
        }
        case binary_library: {
            const auto library_id = read_i32(reader);
            if (!library_id)
                return common::fail(library_id.error());
            // Read to move past it and to check its encoding; only the library id is kept.
            const auto name = read_save_string(reader);
            if (!name)
                return common::fail(name.error());
            if (!reader.libraries.insert(*library_id).second)
                return common::fail(std::string("Duplicate library ID"));
            RecordOutcome outcome;
            outcome.kind = RecordKind::library;
            return outcome;
        }
        case object_null_multiple_256: {
            const auto count = read_u8(reader);
            if (!count)
                return common::fail(count.error());
            return null_run_outcome(*count);
        }
        case object_null_multiple: {
            const auto count = read_i32(reader);
            if (!count)
                return common::fail(count.error());
            return null_run_outcome(*count);
        }
        case array_single_primitive:
            return value_outcome(read_single_array(reader, true, depth));
        case array_single_object:
        case array_single_string:
            return value_outcome(read_single_array(reader, false, depth));
        default:
            return common::fail(fmt::format("Unsupported save record {}", *code));
    }
}

// Reads one value for each member in layout order, so values[i] belongs to members[i]. The object
// is registered only after its members, so a member that refers back to it is met before its id is
// in the table.
common::Result<SaveValue> read_class_members(NrbfReader& reader, std::int32_t object_id,
                                             std::shared_ptr<const SaveClass> save_class,
                                             std::uint32_t depth) {
    auto object = std::make_shared<SaveObject>();
    object->values.reserve(save_class->members.size());
    for (const auto& member : save_class->members) {
        auto value = read_member_value(reader, member, depth);
        if (!value)
            return common::fail(value.error());
        object->values.push_back(std::move(*value));
    }
    // Moved only now, because the loop above reads the layout through this pointer.
    object->save_class = std::move(save_class);
    return register_object(reader, object_id, SaveValue::object(std::move(object)));
}

common::Result<SaveValue> read_array_elements(NrbfReader& reader, std::int32_t object_id,
                                              std::optional<std::uint8_t> inline_type,
                                              std::uint64_t count,
                                              std::vector<std::uint64_t> lengths,
                                              std::vector<std::int32_t> lower_bounds,
                                              std::uint32_t depth) {
    auto array = std::make_shared<SaveArray>();
    // The count was charged to the collection budget before this reservation.
    array->elements.reserve(static_cast<std::size_t>(count));
    // Loops on the size reached, not on a counter, because one record may add no element, one or
    // many. For a count of 5, one value and a null run of 4 fill the array.
    while (array->elements.size() < count) {
        if (inline_type) {
            // Inline elements have no record codes, so they count neither as records nor as a
            // level of depth, and none of them can be null.
            auto primitive = read_primitive_value(reader, *inline_type);
            if (!primitive)
                return common::fail(primitive.error());
            array->elements.push_back(std::move(*primitive));
            continue;
        }
        auto outcome = read_nrbf_record(reader, depth + 1);
        if (!outcome)
            return common::fail(outcome.error());
        switch (outcome->kind) {
            case RecordKind::library:
                // Leaves the switch only; the loop then reads the next record for the same slot.
                break;
            case RecordKind::value:
                array->elements.push_back(std::move(outcome->value));
                break;
            case RecordKind::null_run:
                // The loop condition keeps the size below count, so the subtraction cannot
                // underflow. With 2 of 5 elements read, a run of 3 fits and a run of 4 fails.
                if (outcome->null_count > count - array->elements.size())
                    return common::fail(std::string("Invalid save array end/null run"));
                // The new elements are default-constructed, the same value an object_null record
                // gives.
                array->elements.resize(array->elements.size() + outcome->null_count);
                break;
            case RecordKind::end:
                return common::fail(std::string("Invalid save array end/null run"));
        }
    }
    array->lengths = std::move(lengths);
    array->lower_bounds = std::move(lower_bounds);
    return register_object(reader, object_id, SaveValue::array(std::move(array)));
}

// Decodes a value whose type is already known, whether from a class layout, an array header or a
// typed record. It registers nothing, and a type code without a case fails because its length in
// the stream would be unknown.
common::Result<SaveValue> read_primitive_value(NrbfReader& reader, std::uint8_t primitive_type) {
    switch (primitive_type) {
        case 1: {  // Boolean
            const auto byte = read_u8(reader);
            if (!byte)
                return common::fail(byte.error());
            // Bytes other than 0 and 1 are refused instead of being read as true.
            if (*byte > 1)
                return common::fail(std::string("Invalid Boolean"));
            return SaveValue::scalar(json::Value(*byte == 1));
        }
        case 2: {  // Byte
            const auto byte = read_u8(reader);
            if (!byte)
                return common::fail(byte.error());
            return SaveValue::scalar(json::json_unsigned(*byte));
        }
        case 3:  // Char
            return read_char(reader);
        case 5:     // Decimal, kept as its text
        case 18: {  // String
            auto text = read_save_string(reader);
            if (!text)
                return common::fail(text.error());
            return text_value(std::move(*text));
        }
        case 6: {  // Double
            const auto raw = read_le<8>(reader);
            if (!raw)
                return common::fail(raw.error());
            double number = 0;
            const std::uint64_t bits = *raw;
            // Copies the bit pattern; a cast from the integer would convert its numeric value
            // instead.
            std::memcpy(&number, &bits, sizeof number);
            return float_value(number);
        }
        case 7: {  // Int16
            const auto raw = read_le<2>(reader);
            if (!raw)
                return common::fail(raw.error());
            // Narrowed to 16 bits and then read as signed: bytes FE FF give 65534 and so -2.
            return SaveValue::scalar(
                json::json_signed(static_cast<std::int16_t>(static_cast<std::uint16_t>(*raw))));
        }
        case 8: {  // Int32
            const auto raw = read_le<4>(reader);
            if (!raw)
                return common::fail(raw.error());
            return SaveValue::scalar(
                json::json_signed(static_cast<std::int32_t>(static_cast<std::uint32_t>(*raw))));
        }
        case 9: {  // Int64
            const auto raw = read_le<8>(reader);
            if (!raw)
                return common::fail(raw.error());
            return SaveValue::scalar(json::json_signed(static_cast<std::int64_t>(*raw)));
        }
        case 10: {  // SByte
            const auto byte = read_u8(reader);
            if (!byte)
                return common::fail(byte.error());
            // Byte 0x80 becomes -128.
            return SaveValue::scalar(json::json_signed(static_cast<std::int8_t>(*byte)));
        }
        case 11: {  // Single, widened
            const auto raw = read_le<4>(reader);
            if (!raw)
                return common::fail(raw.error());
            float number = 0;
            const auto bits = static_cast<std::uint32_t>(*raw);
            std::memcpy(&number, &bits, sizeof number);
            // Widening to double is exact for finite numbers. For a non-finite one the tag holds
            // the bits of the widened double, not the four stored bytes: positive infinity
            // 7F800000 becomes 7FF0000000000000.
            return float_value(static_cast<double>(number));
        }
        case 12: {  // TimeSpan
            const auto raw = read_le<8>(reader);
            if (!raw)
                return common::fail(raw.error());
            // Kept as the unsigned 64-bit pattern, so a negative span shows as a large number
            // until it is read as signed.
            return SaveValue::tagged({SaveTaggedPrimitive::Tag::timespan_ticks, *raw});
        }
        case 13: {  // DateTime: kind bits and ticks, as stored
            const auto raw = read_le<8>(reader);
            if (!raw)
                return common::fail(raw.error());
            return SaveValue::tagged({SaveTaggedPrimitive::Tag::datetime_raw, *raw});
        }
        case 14: {  // UInt16
            const auto raw = read_le<2>(reader);
            if (!raw)
                return common::fail(raw.error());
            return SaveValue::scalar(json::json_unsigned(*raw));
        }
        case 15: {  // UInt32
            const auto raw = read_le<4>(reader);
            if (!raw)
                return common::fail(raw.error());
            return SaveValue::scalar(json::json_unsigned(*raw));
        }
        case 16: {  // UInt64
            const auto raw = read_le<8>(reader);
            if (!raw)
                return common::fail(raw.error());
            return SaveValue::scalar(json::json_unsigned(*raw));
        }
        default:
            return common::fail(fmt::format("Unsupported save primitive {}", primitive_type));
    }
}

// Consumes whatever follows a kind byte and returns a type code for the two primitive kinds,
// nothing for the others. Each kind must be read to its exact length, or all later fields would be
// read from the wrong place.
common::Result<std::optional<std::uint8_t>> read_member_type_info(NrbfReader& reader,
                                                                  std::uint8_t binary_type) {
    switch (binary_type) {
        case binary_type_primitive:
        case binary_type_primitive_array: {
            const auto type = read_u8(reader);
            if (!type)
                return common::fail(type.error());
            return std::optional<std::uint8_t>(*type);
        }
        case binary_type_system_class: {
            // The class name is not kept, as the member's record brings its own class information.
            const auto name = read_save_string(reader);
            if (!name)
                return common::fail(name.error());
            return std::optional<std::uint8_t>();
        }
        case binary_type_class: {
            const auto name = read_save_string(reader);
            if (!name)
                return common::fail(name.error());
            const auto library_id = read_i32(reader);
            if (!library_id)
                return common::fail(library_id.error());
            return std::optional<std::uint8_t>();
        }
        // These kinds have no further bytes.
        case 1:
        case 2:
        case 5:
        case 6:
            return std::optional<std::uint8_t>();
        default:
            return common::fail(fmt::format("Unsupported save member kind {}", binary_type));
    }
}

// The length prefix holds seven bits per byte, lowest group first, and a set top bit means another
// byte follows. AC 02 gives 0x2C + (2 << 7) = 300. The length counts bytes, not characters, and an
// empty string is valid.
common::Result<std::string> read_save_string(NrbfReader& reader) {
    std::uint64_t length = 0;
    for (int group = 0; group < 5; ++group) {
        const auto byte = read_u8(reader);
        if (!byte)
            return common::fail(byte.error());
        // Four groups give 28 bits, so the fifth may add only three more, for a maximum of
        // 2147483647. The test also refuses a continuation bit here, as 0x80 is above 7, so the
        // loop cannot end with an unfinished length.
        if (group == 4 && *byte > 7)
            return common::fail(std::string("Invalid string length"));
        length |= static_cast<std::uint64_t>(*byte & 0x7F) << (7 * group);
        if ((*byte & 0x80) == 0)
            break;
    }
    if (length > max_save_string_bytes)
        return common::fail(std::string("Save string too large"));
    const auto bytes = take_bytes(reader, static_cast<std::size_t>(length));
    if (!bytes)
        return common::fail(bytes.error());
    if (!common::is_valid_utf8(*bytes))
        return common::fail(std::string("Invalid UTF-8 in save"));
    return std::string(*bytes);
}

// Reads a count and adds it to a total that lasts for the whole decode and is never reduced. Many
// small collections therefore reach the limit just as one large one does, and callers may reserve
// memory for the returned size.
common::Result<std::uint32_t> read_collection_size(NrbfReader& reader) {
    const auto size = read_i32(reader);
    if (!size)
        return common::fail(size.error());
    // Must come before the cast below, which would turn -1 into a huge unsigned number.
    if (*size < 0)
        return common::fail(std::string("Negative collection size"));
    reader.collection_budget_used += static_cast<std::uint64_t>(*size);
    if (reader.collection_budget_used > save_collection_budget)
        return common::fail(std::string("Save collection budget exceeded"));
    return static_cast<std::uint32_t>(*size);
}

common::Result<SaveValue> register_object(NrbfReader& reader, std::int32_t object_id,
                                          SaveValue value) {
    // This test refuses only id 0 and a full table; a negative id passes it. A repeated id is left
    // to the insert below.
    if (object_id == 0 || reader.objects.size() >= max_save_objects)
        return common::fail(std::string("Duplicate, invalid or excessive save object ID"));
    // The table holds the same node as the container; nothing is copied.
    if (!reader.objects.insert(object_id, value))
        return common::fail(std::string("Duplicate, invalid or excessive save object ID"));
    return value;
}

common::Result<void> check_references(const NrbfReader& reader, const SaveValue& value) {
    // Every array and object node is itself in the object table, where it is checked as an entry of
    // its own: a node's check looks at its direct elements and members only, so a deep inline
    // nesting is not walked once per ancestor.
    const auto check_child = [&](const SaveValue& child) {
        // A child that is not a reference passes at once, even an array or object with unresolved
        // references inside, because its own table entry reports those.
        return child.kind() != SaveKind::reference || reader.objects.contains(child.reference_id());
    };
    bool resolved = true;
    switch (value.kind()) {
        case SaveKind::primitive:
            break;
        case SaveKind::reference:
            resolved = check_child(value);
            break;
        case SaveKind::array:
            for (const auto& element : value.array_node()->elements)
                resolved = resolved && check_child(element);
            break;
        case SaveKind::object:
            for (const auto& member : value.object_node()->values)
                resolved = resolved && check_child(member);
            break;
    }
    if (!resolved)
        return common::fail(std::string("Unresolved save reference"));
    return {};
}

common::Result<DecodedSave> decode_nrbf_content(std::string_view content) {
    NrbfReader reader;
    reader.content = content;
    const auto header = read_u8(reader);
    if (!header)
        return common::fail(header.error());
    if (*header != serialized_stream_header)
        return common::fail(std::string("Expected NRBF stream header"));
    // The first integer is the root object's id and the last two are the version, which must be 1
    // and 0. The second is read only to move past it.
    std::int32_t fields[4] = {};
    for (auto& field : fields) {
        const auto read = read_i32(reader);
        if (!read)
            return common::fail(read.error());
        field = *read;
    }
    const std::int32_t root_id = fields[0];
    if (fields[2] != 1 || fields[3] != 0)
        return common::fail(std::string("Unsupported NRBF version"));

    for (;;) {
        // The values returned at this level are not kept, because strings, arrays and objects have
        // already registered themselves in the reader's table.
        auto outcome = read_nrbf_record(reader, 0);
        if (!outcome)
            return common::fail(outcome.error());
        if (outcome->kind == RecordKind::end) {
            // The end record must be the last byte of the content.
            if (reader.position != content.size())
                return common::fail(std::string("Trailing NRBF records"));
            break;
        }
    }
    // Runs only after the end record, when the table is complete and a missing id can no longer
    // turn up.
    for (const auto& [id, value] : reader.objects) {
        if (auto checked = check_references(reader, value); !checked)
            return common::fail(checked.error());
    }

    const SaveValue* root = reader.objects.find(root_id);
    // The order of the tests matters: a missing root or one of another kind must be refused before
    // its object node is read.
    if (root == nullptr || root->kind() != SaveKind::object ||
        root->object_node()->class_name() != save_root_class)
        return common::fail(std::string("Save root is not SaveLoad+PlayerData"));

    DecodedSave save;
    save.root_id = root_id;
    // Taken before the table is moved on the next line, because root points to an entry of that
    // table.
    save.root = root->object_node();
    save.objects = std::move(reader.objects);
    save.decoded_bytes = content.size();
    save.record_count = reader.record_count;
    return save;
}

common::Result<DecodedSave> decode_player_save(std::string_view file_bytes) {
    if (file_bytes.size() > max_compressed_save_bytes)
        return common::fail(std::string("Compressed save exceeds 16 MiB"));
    // The size test comes first so that both bytes exist. The casts are needed where char is
    // signed, as 0x8B would otherwise compare as a negative number. 1F 8B is the gzip signature.
    if (file_bytes.size() < 2 || static_cast<unsigned char>(file_bytes[0]) != 0x1F ||
        static_cast<unsigned char>(file_bytes[1]) != 0x8B)
        return common::fail(std::string("Expected gzip-compressed playerInfo.dat"));
    auto member = inflate_gzip_member(file_bytes, max_decoded_save_bytes);
    if (!member)
        return common::fail(member.error());
    // Content of exactly the limit is accepted.
    if (member->content.size() > max_decoded_save_bytes)
        return common::fail(std::string("Decoded save exceeds 16 MiB"));
    // The gzip format allows several members in one file, but a save must be a single one.
    if (member->trailing_bytes > 0)
        return common::fail(std::string("Trailing compressed save data"));
    // The records are read through a view of content, which member owns until this function
    // returns. Texts are copied into their own strings while decoding, so the result does not
    // refer to that buffer.
    return decode_nrbf_content(member->content);
}

}  // namespace corvane::game_profile::nrbf
