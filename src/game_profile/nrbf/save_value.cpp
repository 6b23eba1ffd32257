/*
 * Builds and reads the decoded save's values, classes and objects, and keeps the index from object
 * id to value. Each factory fixes one alternative of the variant by its position, and kind() and
 * the accessors read it back by the same position, so the order in the header and the numbers here
 * must change together. SaveClass sorts its member indexes once, which lets find_member use a
 * binary search. SaveObjectTable appends entries in registration order and finds them through a
 * slot array that holds positions, not values.
 */
#include "game_profile/nrbf/save_value.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <stdexcept>

namespace corvane::game_profile::nrbf {

SaveValue SaveValue::scalar(json::Value value) {
    SaveValue made;
    made.data_.emplace<0>(std::move(value));
    return made;
}

SaveValue SaveValue::text(std::shared_ptr<const std::string> value) {
    SaveValue made;
    made.data_.emplace<1>(std::move(value));
    return made;
}

SaveValue SaveValue::tagged(SaveTaggedPrimitive value) {
    SaveValue made;
    made.data_.emplace<2>(value);
    return made;
}

SaveValue SaveValue::reference(std::int32_t id) {
    SaveValue made;
    made.data_.emplace<3>(SaveReference{id});
    return made;
}

SaveValue SaveValue::array(std::shared_ptr<const SaveArray> node) {
    SaveValue made;
    made.data_.emplace<4>(std::move(node));
    return made;
}

SaveValue SaveValue::object(std::shared_ptr<const SaveObject> node) {
    SaveValue made;
    made.data_.emplace<5>(std::move(node));
    return made;
}

SaveKind SaveValue::kind() const {
    switch (data_.index()) {
        case 0:
        case 1:
        case 2:
            return SaveKind::primitive;
        case 3:
            return SaveKind::reference;
        case 4:
            return SaveKind::array;
        default:
            return SaveKind::object;
    }
}

json::Value SaveValue::primitive_json() const {
    switch (data_.index()) {
        case 0:
            return std::get<0>(data_);
        case 1:
            return json::json_string_from_string(*std::get<1>(data_));
        default:
            break;
    }
    const SaveTaggedPrimitive& tagged = std::get<2>(data_);
    switch (tagged.tag) {
        case SaveTaggedPrimitive::Tag::datetime_raw:
            return json::Value::object({{"$datetime_raw", json::json_unsigned(tagged.bits)}});
        case SaveTaggedPrimitive::Tag::timespan_ticks:
            // The cast brings back the sign: a value with all 64 bits set is written as -1.
            return json::Value::object(
                {{"$timespan_ticks", json::json_signed(static_cast<std::int64_t>(tagged.bits))}});
        case SaveTaggedPrimitive::Tag::non_finite_float: {
            double number = 0;
            std::memcpy(&number, &tagged.bits, sizeof number);
            // NaN is tested first because it compares false with 0 and would otherwise come out as
            // "-inf".
            const char* text = std::isnan(number) ? "NaN" : number > 0 ? "inf" : "-inf";
            return json::Value::object({{"$float", text}});
        }
    }
    return json::Value();
}

const std::string* SaveValue::primitive_text() const {
    return data_.index() == 1 ? std::get<1>(data_).get() : nullptr;
}

// by_name is sized from members, since member_list has been moved from by then; this relies on
// members being declared before by_name.
SaveClass::SaveClass(std::string name, std::vector<SaveMember> member_list)
    : class_name(std::move(name)), members(std::move(member_list)), by_name(members.size()) {
    std::iota(by_name.begin(), by_name.end(), 0u);
    std::sort(by_name.begin(), by_name.end(), [this](std::uint32_t a, std::uint32_t b) {
        return members[a].name < members[b].name;
    });
}

const SaveValue* SaveObject::find_member(std::string_view name) const {
    const auto& members = save_class->members;
    const auto& order = save_class->by_name;
    const auto found = std::lower_bound(
        order.begin(), order.end(), name,
        [&](std::uint32_t index, std::string_view key) { return members[index].name < key; });
    // lower_bound stops at the first name not less than the wanted one, which may be another name:
    // with members a and c, a search for b stops at c.
    if (found == order.end() || members[*found].name != name)
        return nullptr;
    return &values[*found];
}

std::size_t SaveObjectTable::slot_of(std::int32_t id) const {
    // Fibonacci hashing spreads consecutive ids, the common case, over the slots.
    const std::uint32_t hashed = static_cast<std::uint32_t>(id) * 2654435769u;
    // The mask works as a remainder only because the slot count is a power of two. With 16 slots,
    // ids 1, 2 and 3 land in slots 9, 2 and 11.
    return static_cast<std::size_t>(hashed) & (slots_.size() - 1);
}

// slot_count must be a power of two and leave some slots empty, since the probes in find() and
// insert() end at an empty one.
void SaveObjectTable::rebuild(std::size_t slot_count) {
    slots_.assign(slot_count, 0);
    for (std::size_t index = 0; index < entries_.size(); ++index) {
        std::size_t slot = slot_of(entries_[index].first);
        while (slots_[slot] != 0)
            slot = (slot + 1) & (slots_.size() - 1);
        slots_[slot] = static_cast<std::uint32_t>(index + 1);
    }
}

void SaveObjectTable::reserve(std::size_t count) {
    entries_.reserve(count);
    std::size_t slot_count = 16;
    while (slot_count < count * 2)
        slot_count *= 2;
    if (slot_count > slots_.size())
        rebuild(slot_count);
}

bool SaveObjectTable::insert(std::int32_t id, SaveValue value) {
    // Grows before the slots pass half full: with 16 slots the ninth entry asks for 18 and doubles
    // them to 32. The slot is computed only afterwards, because a rebuild moves entries.
    if (slots_.empty() || (entries_.size() + 1) * 2 > slots_.size())
        rebuild(std::max<std::size_t>(16, slots_.size() * 2));
    std::size_t slot = slot_of(id);
    while (slots_[slot] != 0) {
        if (entries_[slots_[slot] - 1].first == id)
            return false;
        slot = (slot + 1) & (slots_.size() - 1);
    }
    entries_.emplace_back(id, std::move(value));
    slots_[slot] = static_cast<std::uint32_t>(entries_.size());
    return true;
}

// The pointer is good only until an insert or reserve reallocates entries_.
const SaveValue* SaveObjectTable::find(std::int32_t id) const {
    if (slots_.empty())
        return nullptr;
    std::size_t slot = slot_of(id);
    while (slots_[slot] != 0) {
        const Entry& entry = entries_[slots_[slot] - 1];
        if (entry.first == id)
            return &entry.second;
        slot = (slot + 1) & (slots_.size() - 1);
    }
    return nullptr;
}

const SaveValue& SaveObjectTable::at(std::int32_t id) const {
    const SaveValue* found = find(id);
    if (found == nullptr)
        throw std::out_of_range("no save object of that id");
    return *found;
}

}  // namespace corvane::game_profile::nrbf
