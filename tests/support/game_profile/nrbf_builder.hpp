#pragma once
// MS-NRBF streams written by hand: little-endian numbers, 7-bit length-prefixed strings, one method
// per record type (each notes where its record starts) and raw bytes for broken ones. A class
// record writes its metadata only: the member values follow as the caller writes them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::test {

// Binary types of class members and array elements.
enum class BinaryType : std::uint8_t {
    primitive = 0,
    string = 1,
    object = 2,
    system_class = 3,
    class_ = 4,
    object_array = 5,
    string_array = 6,
    primitive_array = 7,
};

// Primitive type codes.
namespace primitive {
inline constexpr std::uint8_t boolean = 1, byte = 2, char_ = 3, decimal = 5, double_ = 6, int16 = 7,
                              int32 = 8, int64 = 9, sbyte = 10, single = 11, timespan = 12,
                              datetime = 13, uint16 = 14, uint32 = 15, uint64 = 16, null = 17,
                              string = 18;
}

struct NrbfMember {
    std::string name;
    BinaryType type = BinaryType::primitive;
    std::uint8_t primitive_type = 0;  // for primitive and primitive_array
    std::string class_name;           // for system_class and class_
    std::int32_t library_id = 0;      // for class_
};

NrbfMember primitive_member(std::string name, std::uint8_t primitive_type);
NrbfMember primitive_array_member(std::string name, std::uint8_t primitive_type);
NrbfMember typed_member(std::string name, BinaryType type);
NrbfMember system_class_member(std::string name, std::string class_name);
NrbfMember class_member(std::string name, std::string class_name, std::int32_t library_id);

class NrbfBuilder {
public:
    // Raw pieces.
    NrbfBuilder& u8(std::uint8_t value);
    NrbfBuilder& i16(std::int16_t value);
    NrbfBuilder& i32(std::int32_t value);
    NrbfBuilder& i64(std::int64_t value);
    NrbfBuilder& u64(std::uint64_t value);
    NrbfBuilder& f32(float value);
    NrbfBuilder& f64(double value);
    NrbfBuilder& raw(std::string_view bytes);
    NrbfBuilder& length_prefix(std::uint64_t length);
    NrbfBuilder& text(std::string_view value);  // LengthPrefixedString

    // Records.
    NrbfBuilder& header(std::int32_t root_id = 1, std::int32_t major = 1, std::int32_t minor = 0);
    NrbfBuilder& library(std::int32_t id, std::string_view name = "Assembly-CSharp");
    // Code 5 with a library id, code 4 without.
    NrbfBuilder& class_record(std::int32_t object_id, std::string_view name,
                              const std::vector<NrbfMember>& members,
                              std::optional<std::int32_t> library_id);
    NrbfBuilder& class_with_id(std::int32_t object_id, std::int32_t metadata_id);
    NrbfBuilder& object_string(std::int32_t object_id, std::string_view value);
    NrbfBuilder& primitive_typed(std::uint8_t primitive_type);  // the value follows raw
    NrbfBuilder& reference(std::int32_t id);
    NrbfBuilder& null_object();
    NrbfBuilder& null_run_256(std::uint8_t count);
    NrbfBuilder& null_run(std::int32_t count);
    NrbfBuilder& array_single_primitive(std::int32_t object_id, std::int32_t length,
                                        std::uint8_t primitive_type);
    NrbfBuilder& array_single_object(std::int32_t object_id, std::int32_t length);
    NrbfBuilder& array_single_string(std::int32_t object_id, std::int32_t length);
    NrbfBuilder& binary_array(std::int32_t object_id, std::uint8_t layout,
                              const std::vector<std::int32_t>& lengths,
                              const std::vector<std::int32_t>& lower_bounds,
                              const NrbfMember& element);
    NrbfBuilder& end();

    // Convenience: a whole Int32 ArraySinglePrimitive.
    NrbfBuilder& int32_array(std::int32_t object_id, const std::vector<std::int32_t>& values);

    const std::string& content() const { return bytes_; }
    std::size_t size() const { return bytes_.size(); }
    // Where each record began, in writing order (the header included).
    const std::vector<std::size_t>& record_offsets() const { return offsets_; }

private:
    NrbfBuilder& record(std::uint8_t code);
    void member_info(const NrbfMember& member);

    std::string bytes_;
    std::vector<std::size_t> offsets_;
};

// The smallest complete save: header (root 1), library 2, "SaveLoad+PlayerData" with one Int64
// member `coins`, MessageEnd.
std::string small_player_save(std::int64_t coins = 42);

}  // namespace corvane::test
