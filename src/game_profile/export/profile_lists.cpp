/*
 * Builds the profile's lists of cards, labs, research, workshop upgrades and research history from
 * decoded save fields, adding names and maximum levels from the catalog. The save keeps parallel
 * arrays, so each builder fetches its arrays once through save_array_values and then joins them by
 * position with the element readers. A missing array, a short one or an element of the wrong type
 * leaves that member empty and never drops the row. Labs are built before research, which takes
 * them to find the slots working on each entry. The spans and element pointers borrow from the
 * caller's values, which must outlive their use.
 */
#include "game_profile/export/profile_lists.hpp"

#include <map>

#include "game_profile/export/save_dates.hpp"

namespace corvane::game_profile {

namespace {

// The index is compared in 64 bits before it is narrowed, so a huge id read from the save gives
// null and cannot wrap round to a valid position.
const json::Value* element(std::span<const json::Value> values, std::uint64_t i) {
    return i < values.size() ? &values[static_cast<std::size_t>(i)] : nullptr;
}

// Takes a null object so that lookups can be chained: when the outer key is missing, the inner
// lookup gives null as well.
const json::Value* member(const json::Value* object, const char* key) {
    if (object == nullptr || !object->is_object())
        return nullptr;
    const auto found = object->find(key);
    return found == object->end() ? nullptr : &*found;
}

// No row and a row without a name give the same empty result.
std::optional<std::string> row_name(const model::CatalogRow* row) {
    return row == nullptr ? std::nullopt : row->name;
}

}  // namespace

// Returns a view into `fields`, not a copy, so the map must stay alive and unchanged while the
// span is used. A field that is missing or has another form gives an empty span, which the element
// readers treat as having no values at any position.
std::span<const json::Value> save_array_values(const SaveFields& fields, std::string_view name) {
    const auto field = fields.find(std::string(name));
    if (field == fields.end() || !field->second.is_object())
        return {};
    const json::Value& array = field->second;
    const auto shape = array.find("shape");
    const auto lower_bounds = array.find("lower_bounds");
    const auto values = array.find("values");
    // Only one-dimensional arrays starting at 0 qualify, because the builders use the position as
    // the id. With a lower bound of 1, the element at position 0 would belong to id 1 and each row
    // would show its neighbour's value. A bound that as_unsigned cannot read is refused too, since
    // an empty optional differs from 0.
    if (shape == array.end() || !shape->is_array() || shape->size() != 1 ||
        lower_bounds == array.end() || !lower_bounds->is_array() || lower_bounds->size() != 1 ||
        json::as_unsigned((*lower_bounds)[0]) != 0u || values == array.end() || !values->is_array())
        return {};
    const auto& list = values->get_ref<const json::Value::array_t&>();
    return {list.data(), list.size()};
}

std::optional<std::int64_t> element_signed(std::span<const json::Value> values, std::uint64_t i) {
    const json::Value* value = element(values, i);
    return value == nullptr ? std::nullopt : json::as_signed(*value);
}

std::optional<std::uint64_t> element_unsigned(std::span<const json::Value> values,
                                              std::uint64_t i) {
    const json::Value* value = element(values, i);
    return value == nullptr ? std::nullopt : json::as_unsigned(*value);
}

std::optional<double> element_real(std::span<const json::Value> values, std::uint64_t i) {
    const json::Value* value = element(values, i);
    // Integers count as numbers here, so a speed saved as 2 reads as 2.0.
    if (value == nullptr || !value->is_number())
        return std::nullopt;
    return value->get<double>();
}

std::optional<bool> element_flag(std::span<const json::Value> values, std::uint64_t i) {
    const json::Value* value = element(values, i);
    // Only true and false qualify; a 0 or 1 gives no value, so an unknown flag stays distinct from
    // a false one.
    if (value == nullptr || !value->is_boolean())
        return std::nullopt;
    return value->get<bool>();
}

// `count` alone sets the number of cards. With a count of 3 and levels [4, 7], card 2 is still
// listed, with no level.
std::vector<ProfileCard> build_profile_cards(const SaveFields& fields,
                                             const model::Catalog& catalog, std::size_t count) {
    const auto levels = save_array_values(fields, "cardLevel");
    const auto copies = save_array_values(fields, "cardCount");
    const auto unlocked = save_array_values(fields, "cardUnlocked");
    const auto equipped = save_array_values(fields, "cardActive");
    const auto mastery = save_array_values(fields, "cardMasteryUnlocked");
    std::vector<ProfileCard> cards;
    cards.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        ProfileCard& card = cards.emplace_back();
        card.id = i;
        card.name = row_name(model::find_catalog_row(catalog.cards, i));
        card.level = element_signed(levels, i);
        card.copies = element_signed(copies, i);
        card.unlocked = element_flag(unlocked, i);
        card.equipped = element_flag(equipped, i);
        card.mastery = element_flag(mastery, i);
    }
    return cards;
}

// Four of the arrays are indexed by lab slot, but researchLevel is indexed by research id, so it
// must not be read with `i`.
std::vector<ProfileLab> build_profile_labs(const SaveFields& fields, const model::Catalog& catalog,
                                           std::size_t count) {
    const auto active = save_array_values(fields, "labActiveBool");
    const auto research = save_array_values(fields, "labResearchInt");
    const auto speed = save_array_values(fields, "labSpeedUpSpeed");
    const auto boost = save_array_values(fields, "labSpeedUpRemainingSeconds");
    const auto levels = save_array_values(fields, "researchLevel");
    std::vector<ProfileLab> labs;
    labs.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        ProfileLab& lab = labs.emplace_back();
        lab.slot = i;
        lab.research_id = element_unsigned(research, i);
        lab.active = element_flag(active, i);
        // With labResearchInt [7, 3], slot 1 takes its name from research 3 and its level from
        // position 3 of researchLevel. Without a readable id, both stay empty.
        if (lab.research_id) {
            lab.name = row_name(model::find_catalog_row(catalog.research, *lab.research_id));
            // The level at the research's position, not the slot's; the id is compared with the
            // length as an unsigned number, so no id is too large.
            lab.level = element_signed(levels, *lab.research_id);
        }
        lab.speed = element_real(speed, i);
        lab.boost_remaining_seconds = element_real(boost, i);
    }
    return labs;
}

std::vector<std::uint64_t> research_active_slots(const std::vector<ProfileLab>& labs,
                                                 std::uint64_t research_id) {
    std::vector<std::uint64_t> slots;
    for (const auto& lab : labs) {
        // An empty optional equals neither true nor an id, so a lab whose flag or research could
        // not be read is left out.
        if (lab.active == true && lab.research_id == research_id)
            slots.push_back(lab.slot);
    }
    return slots;
}

// The length of `research_levels` sets how many entries there are, and each position is the
// research id; the other arrays only fill in members.
std::vector<ProfileResearch> build_profile_research(const SaveFields& fields,
                                                    const model::Catalog& catalog,
                                                    std::span<const json::Value> research_levels,
                                                    const std::vector<ProfileLab>& labs) {
    const auto progress = save_array_values(fields, "researchPercentComplete");
    const auto dates = save_array_values(fields, "researchCompleteDate");
    // research_active_slots for every id at once: one pass over the labs, slot order kept.
    std::map<std::uint64_t, std::vector<std::uint64_t>> active_slots;
    for (const auto& lab : labs) {
        // The bound keeps out ids that will have no entry below. If slots 0 and 3 are both active
        // on research 5, the map holds 5 with [0, 3], provided there are at least six levels.
        if (lab.active == true && lab.research_id && *lab.research_id < research_levels.size())
            active_slots[*lab.research_id].push_back(lab.slot);
    }
    std::vector<ProfileResearch> research;
    research.reserve(research_levels.size());
    for (std::size_t k = 0; k < research_levels.size(); ++k) {
        ProfileResearch& entry = research.emplace_back();
        entry.id = k;
        if (const model::CatalogRow* row = model::find_catalog_row(catalog.research, k)) {
            entry.name = row->name;
            entry.catalog_max = row->max_level;
        }
        entry.level = json::as_signed(research_levels[k]);
        const auto fraction = element_real(progress, k);
        // A fraction outside 0 to 1 is dropped, not clamped: 1.2 leaves the progress empty. NaN
        // fails both comparisons and is dropped as well.
        if (fraction && *fraction >= 0.0 && *fraction <= 1.0)
            entry.progress = fraction;
        // Moving the slots out is sound because each id is visited once and the map is not read
        // again.
        if (const auto found = active_slots.find(k); found != active_slots.end())
            entry.active_slots = std::move(found->second);
        entry.saved_date = normalize_save_date(element(dates, k));
    }
    return research;
}

// The caller names the two level fields and passes the matching catalog rows, so one function
// serves several upgrade lists. All three must use the same numbering, as position `i` joins them;
// `count` sets the length.
std::vector<ProfileWorkshopUpgrade> build_workshop_upgrades(
    const SaveFields& fields, std::string_view workshop_level_field,
    std::string_view saved_run_level_field, const std::vector<model::CatalogRow>& rows,
    std::size_t count) {
    const auto workshop_levels = save_array_values(fields, workshop_level_field);
    const auto saved_run_levels = save_array_values(fields, saved_run_level_field);
    std::vector<ProfileWorkshopUpgrade> upgrades;
    upgrades.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        ProfileWorkshopUpgrade& upgrade = upgrades.emplace_back();
        upgrade.id = i;
        if (const model::CatalogRow* row = model::find_catalog_row(rows, i)) {
            upgrade.name = row->name;
            upgrade.catalog_max = row->max_level;
        }
        upgrade.workshop_level = element_signed(workshop_levels, i);
        upgrade.saved_run_level = element_signed(saved_run_levels, i);
    }
    return upgrades;
}

// One entry per completed lab, in the order given, with repeats kept. An element without a
// "fields" object still gives an entry, so positions match those of the input.
std::vector<ProfileResearchHistory> build_research_history(
    const model::Catalog& catalog, std::span<const json::Value> completed_labs) {
    std::vector<ProfileResearchHistory> history;
    history.reserve(completed_labs.size());
    for (const auto& lab : completed_labs) {
        ProfileResearchHistory& entry = history.emplace_back();
        const json::Value* fields = member(&lab, "fields");
        if (const json::Value* number = member(fields, "LabNumber")) {
            entry.id = json::as_unsigned(*number);
            // The name is looked up only with a readable id; otherwise the entry keeps its level
            // and date without a name.
            if (entry.id)
                entry.name = row_name(model::find_catalog_row(catalog.research, *entry.id));
        }
        if (const json::Value* level = member(fields, "Level"))
            entry.level = json::as_signed(*level);
        entry.date = normalize_save_date(member(fields, "DateCompleted"));
    }
    return history;
}

// Wraps flat entries in the "fields" form that build_research_history reads. For example,
// {"labNumber": 4, "Level": 2} becomes {"fields": {"LabNumber": 4, "Level": 2, "DateCompleted":
// null}}.
json::Value normalize_lab_entry(std::span<const json::Value> entries) {
    static constexpr std::pair<const char*, const char*> keys[] = {
        {"LabNumber", "labNumber"}, {"Level", "level"}, {"DateCompleted", "dateCompleted"}};
    json::Value normalized = json::Value::array();
    normalized.get_ref<json::Value::array_t&>().reserve(entries.size());
    for (const auto& entry : entries) {
        json::Value fields = json::Value::object();
        for (const auto& [written, lower] : keys) {
            // The spelling with a lower-case first letter wins when an entry has both, even if its
            // value is null, because only a missing key leads to the second lookup.
            const json::Value* found = member(&entry, lower);
            if (found == nullptr)
                found = member(&entry, written);
            // A key found in neither spelling is written as null, so each result has all three
            // keys. Found values are cloned because `entries` is only borrowed and must stay
            // unchanged.
            fields[written] = found == nullptr ? json::Value() : json::clone_json_value(*found);
        }
        normalized.push_back(json::Value::object({{"fields", std::move(fields)}}));
    }
    return normalized;
}

}  // namespace corvane::game_profile
