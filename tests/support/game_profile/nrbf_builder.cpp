/*
 * Appends serialized records to one growing byte string, which content() exposes. Record methods
 * go through record(), which notes the offset and writes the type code, and then chain the raw
 * writers in field order. Ids, counts and type codes passed in are written as given, without
 * checks, so the caller must keep them consistent and supply the values a record announces. The
 * free functions make the NrbfMember descriptions that class_record and binary_array turn into
 * type information.
 */
#include "support/game_profile/nrbf_builder.hpp"

#include <cstring>

namespace corvane::test {

// The braces fill NrbfMember by position: name, type, primitive type, class name, library id.
// Fields that this kind of member does not use stay zero or empty.
NrbfMember primitive_member(std::string name, std::uint8_t primitive_type) {
    return {std::move(name), BinaryType::primitive, primitive_type, {}, 0};
}
NrbfMember primitive_array_member(std::string name, std::uint8_t primitive_type) {
    return {std::move(name), BinaryType::primitive_array, primitive_type, {}, 0};
}
NrbfMember typed_member(std::string name, BinaryType type) {
    return {std::move(name), type, 0, {}, 0};
}
NrbfMember system_class_member(std::string name, std::string class_name) {
    return {std::move(name), BinaryType::system_class, 0, std::move(class_name), 0};
}
NrbfMember class_member(std::string name, std::string class_name, std::int32_t library_id) {
    return {std::move(name), BinaryType::class_, 0, std::move(class_name), library_id};
}

namespace {
template <class T>
void put_le(std::string& out, T value) {
    unsigned char bytes[sizeof(T)];
    // Copying the bytes keeps the exact bit pattern of floats as well as integers; i32(258)
    // appends 02 01 00 00.
    std::memcpy(bytes, &value, sizeof(T));
    out.append(reinterpret_cast<const char*>(bytes), sizeof(T));  // the host is little-endian
}
}  // namespace

NrbfBuilder& NrbfBuilder::u8(std::uint8_t value) {
    bytes_.push_back(static_cast<char>(value));
    return *this;
}
NrbfBuilder& NrbfBuilder::i16(std::int16_t value) {
    put_le(bytes_, value);
    return *this;
}
NrbfBuilder& NrbfBuilder::i32(std::int32_t value) {
    put_le(bytes_, value);
    return *this;
}
NrbfBuilder& NrbfBuilder::i64(std::int64_t value) {
    put_le(bytes_, value);
    return *this;
}
NrbfBuilder& NrbfBuilder::u64(std::uint64_t value) {
    put_le(bytes_, value);
    return *this;
}
NrbfBuilder& NrbfBuilder::f32(float value) {
    put_le(bytes_, value);
    return *this;
}
NrbfBuilder& NrbfBuilder::f64(double value) {
    put_le(bytes_, value);
    return *this;
}
NrbfBuilder& NrbfBuilder::raw(std::string_view bytes) {
    bytes_.append(bytes);
    return *this;
}
NrbfBuilder& NrbfBuilder::length_prefix(std::uint64_t length) {
    // Writes the lowest seven bits first, with the high bit set while more follow: 300 becomes AC
    // 02. The check comes at the end so that length 0 still writes one byte.
    do {
        std::uint8_t group = length & 0x7F;
        length >>= 7;
        if (length != 0)
            group |= 0x80;
        u8(group);
    } while (length != 0);
    return *this;
}
NrbfBuilder& NrbfBuilder::text(std::string_view value) {
    // The prefix counts bytes, not characters, so text outside ASCII gets a larger number than its
    // letters suggest.
    length_prefix(value.size());
    return raw(value);
}

NrbfBuilder& NrbfBuilder::record(std::uint8_t code) {
    // Taken before the code is written, so the offset points at the code byte itself.
    offsets_.push_back(bytes_.size());
    return u8(code);
}

NrbfBuilder& NrbfBuilder::header(std::int32_t root_id, std::int32_t major, std::int32_t minor) {
    // One code byte and four Int32 values make 17 bytes, so a record written next starts at offset
    // 17.
    return record(0).i32(root_id).i32(-1).i32(major).i32(minor);
}
NrbfBuilder& NrbfBuilder::library(std::int32_t id, std::string_view name) {
    return record(12).i32(id).text(name);
}

void NrbfBuilder::member_info(const NrbfMember& member) {
    // Only these four types carry extra information; for the others the type byte already says
    // everything and nothing is added.
    switch (member.type) {
        case BinaryType::primitive:
        case BinaryType::primitive_array:
            u8(member.primitive_type);
            break;
        case BinaryType::system_class:
            text(member.class_name);
            break;
        case BinaryType::class_:
            text(member.class_name).i32(member.library_id);
            break;
        default:
            break;
    }
}

NrbfBuilder& NrbfBuilder::class_record(std::int32_t object_id, std::string_view name,
                                       const std::vector<NrbfMember>& members,
                                       std::optional<std::int32_t> library_id) {
    record(library_id ? 5 : 4)
        .i32(object_id)
        .text(name)
        .i32(static_cast<std::int32_t>(members.size()));
    // The format groups the metadata by kind: all names, then all type bytes, then all extra
    // information. Merging the loops would interleave them and make the record unreadable.
    for (const auto& member : members)
        text(member.name);
    for (const auto& member : members)
        u8(static_cast<std::uint8_t>(member.type));
    for (const auto& member : members)
        member_info(member);
    // The class's own library id closes the metadata, after the member information; the caller's
    // member values come next.
    if (library_id)
        i32(*library_id);
    return *this;
}
NrbfBuilder& NrbfBuilder::class_with_id(std::int32_t object_id, std::int32_t metadata_id) {
    // Reuses the layout of an earlier class record, named by its object id, so no names or types
    // are repeated and the member values follow directly.
    return record(1).i32(object_id).i32(metadata_id);
}
NrbfBuilder& NrbfBuilder::object_string(std::int32_t object_id, std::string_view value) {
    return record(6).i32(object_id).text(value);
}
NrbfBuilder& NrbfBuilder::primitive_typed(std::uint8_t primitive_type) {
    return record(8).u8(primitive_type);
}
NrbfBuilder& NrbfBuilder::reference(std::int32_t id) {
    return record(9).i32(id);
}
NrbfBuilder& NrbfBuilder::null_object() {
    return record(10);
}
NrbfBuilder& NrbfBuilder::null_run_256(std::uint8_t count) {
    // The count is a single byte, so one record covers at most 255 nulls; null_run takes an Int32
    // instead.
    return record(13).u8(count);
}
NrbfBuilder& NrbfBuilder::null_run(std::int32_t count) {
    return record(14).i32(count);
}
NrbfBuilder& NrbfBuilder::array_single_primitive(std::int32_t object_id, std::int32_t length,
                                                 std::uint8_t primitive_type) {
    return record(15).i32(object_id).i32(length).u8(primitive_type);
}
NrbfBuilder& NrbfBuilder::array_single_object(std::int32_t object_id, std::int32_t length) {
    return record(16).i32(object_id).i32(length);
}
NrbfBuilder& NrbfBuilder::array_single_string(std::int32_t object_id, std::int32_t length) {
    return record(17).i32(object_id).i32(length);
}
NrbfBuilder& NrbfBuilder::binary_array(std::int32_t object_id, std::uint8_t layout,
                                       const std::vector<std::int32_t>& lengths,
                                       const std::vector<std::int32_t>& lower_bounds,
                                       const NrbfMember& element) {
    // The number of lengths is written as the rank. Lower bounds appear only if passed, so the
    // caller must give one per dimension for layouts that have them and an empty list for the
    // rest.
    record(7).i32(object_id).u8(layout).i32(static_cast<std::int32_t>(lengths.size()));
    for (const std::int32_t length : lengths)
        i32(length);
    for (const std::int32_t bound : lower_bounds)
        i32(bound);
    u8(static_cast<std::uint8_t>(element.type));
    member_info(element);
    return *this;
}
NrbfBuilder& NrbfBuilder::end() {
    return record(11);
}

NrbfBuilder& NrbfBuilder::int32_array(std::int32_t object_id,
                                      const std::vector<std::int32_t>& values) {
    // The elements follow as bare Int32 values without record codes: {7, 8} gives a 10-byte head
    // with length 2, then 8 bytes.
    array_single_primitive(object_id, static_cast<std::int32_t>(values.size()), primitive::int32);
    for (const std::int32_t value : values)
        i32(value);
    return *this;
}

std::string small_player_save(std::int64_t coins) {
    NrbfBuilder builder;
    // The ids tie the stream together: root id 1 is the class record's object id, and its library
    // id 2 is the library declared just before it.
    builder.header(1).library(2).class_record(1, "SaveLoad+PlayerData",
                                              {primitive_member("coins", primitive::int64)}, 2);
    // The only member is a primitive, so its value is eight bare bytes right after the metadata;
    // end() then closes the stream.
    builder.i64(coins).end();
    return builder.content();
}

}  // namespace corvane::test
