#pragma once
// The decoded save: values, class metadata and the result of one decode.
//
// Containers are immutable shared nodes: an object or array written inline is one node held by its
// container and by the object table alike, and every object of a class refers to that class's one
// SaveClass for its member names, so nothing in a save is copied once per holder.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "json/value.hpp"

namespace corvane::game_profile::nrbf {

struct SaveArray;
struct SaveObject;

enum class SaveKind { primitive, reference, array, object };

// An object id named by a MemberReference record, resolved only when expanded.
struct SaveReference {
    std::int32_t id = 0;
};

// The primitives that the JSON form writes as small objects: {"$datetime_raw": n},
// {"$timespan_ticks": n} and {"$float": "NaN" | "inf" | "-inf"}. They are kept as their bits and
// made into JSON when expanded, so a save of many dates holds no JSON object per date.
struct SaveTaggedPrimitive {
    enum class Tag : std::uint8_t { datetime_raw, timespan_ticks, non_finite_float };
    Tag tag = Tag::datetime_raw;
    std::uint64_t bits =
        0;  // the raw DateTime, the tick count as two's complement, or the double's bits
};

// One decoded value. A primitive is a JSON scalar (null, a boolean or a number), a text, or a
// tagged primitive; a text is held shared, so the table and a container keep one copy of a string
// that carries an object id.
class SaveValue {
public:
    SaveValue() = default;  // the null primitive
    static SaveValue scalar(json::Value value);
    static SaveValue text(std::shared_ptr<const std::string> value);
    static SaveValue tagged(SaveTaggedPrimitive value);
    static SaveValue reference(std::int32_t id);
    static SaveValue array(std::shared_ptr<const SaveArray> node);
    static SaveValue object(std::shared_ptr<const SaveObject> node);

    SaveKind kind() const;
    // Each accessor is for its kind only.
    // The primitive's JSON value, made anew (a text is copied).
    json::Value primitive_json() const;
    // The primitive's text, or none when it is no text.
    const std::string* primitive_text() const;
    std::int32_t reference_id() const { return std::get<3>(data_).id; }
    const std::shared_ptr<const SaveArray>& array_node() const { return std::get<4>(data_); }
    const std::shared_ptr<const SaveObject>& object_node() const { return std::get<5>(data_); }

private:
    std::variant<json::Value, std::shared_ptr<const std::string>, SaveTaggedPrimitive,
                 SaveReference, std::shared_ptr<const SaveArray>, std::shared_ptr<const SaveObject>>
        data_;
};

// An array record's elements in stream order, one length and one lower bound per dimension.
struct SaveArray {
    std::vector<SaveValue> elements;
    std::vector<std::uint64_t> lengths;
    std::vector<std::int32_t> lower_bounds;
};

// One member of a class's metadata: its binary type (0 to 7) and, for Primitive and PrimitiveArray,
// its primitive type code.
struct SaveMember {
    std::string name;
    std::uint8_t binary_type = 0;
    std::optional<std::uint8_t> primitive_type;
};

// A class record's metadata: the members in stream order and their indexes ordered by name bytes.
struct SaveClass {
    std::string class_name;
    std::vector<SaveMember> members;
    std::vector<std::uint32_t> by_name;

    SaveClass(std::string name, std::vector<SaveMember> member_list);
};

// A class object: its class and one value per member, in the class's member order.
struct SaveObject {
    std::shared_ptr<const SaveClass> save_class;
    std::vector<SaveValue> values;

    const std::string& class_name() const { return save_class->class_name; }
    std::size_t member_count() const { return values.size(); }
    // The member of that exact name, or none.
    const SaveValue* find_member(std::string_view name) const;
    // Visits every member as (name, value), ordered by name bytes.
    template <class Visit>
    void for_each_member(Visit&& visit) const {
        for (const std::uint32_t index : save_class->by_name)
            visit(save_class->members[index].name, values[index]);
    }
};

// Object id to value: an open-addressing index over the entries in registration order (a decode
// registers up to 250,000 objects; a node-based map would allocate once per object).
class SaveObjectTable {
public:
    using Entry = std::pair<std::int32_t, SaveValue>;

    // False, changing nothing, when the id is present already.
    bool insert(std::int32_t id, SaveValue value);
    const SaveValue* find(std::int32_t id) const;
    bool contains(std::int32_t id) const { return find(id) != nullptr; }
    // The value of a present id; std::out_of_range otherwise.
    const SaveValue& at(std::int32_t id) const;
    std::size_t size() const { return entries_.size(); }
    void reserve(std::size_t count);
    std::vector<Entry>::const_iterator begin() const { return entries_.begin(); }
    std::vector<Entry>::const_iterator end() const { return entries_.end(); }

private:
    std::size_t slot_of(std::int32_t id) const;
    void rebuild(std::size_t slot_count);

    std::vector<Entry> entries_;
    std::vector<std::uint32_t> slots_;  // entry index + 1; 0 is empty
};

// One decoded save, owned by its caller for one collection of its fields.
struct DecodedSave {
    std::int32_t root_id = 0;
    // The root object; its members are the save's root members.
    std::shared_ptr<const SaveObject> root;
    SaveObjectTable objects;
    std::uint64_t decoded_bytes = 0;
    // Counted by the field collection: values visited and text bytes produced over the collection.
    std::uint64_t expansion_steps = 0;
    std::uint64_t expansion_text_bytes = 0;
    // Every record the decoder read (the stream header aside).
    std::uint64_t record_count = 0;
};

}  // namespace corvane::game_profile::nrbf
