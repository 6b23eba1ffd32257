/*
 * Reads the service's accepted and rejected arrays against the batch that was sent. Both readers
 * pass each day through batch_day, so a day outside the batch never gets into their results.
 * sent_health_days then joins the two results into one list of days.
 */
#include "health/upload_days.hpp"

#include <algorithm>

namespace corvane::health {
namespace {

constexpr std::size_t kMaxFieldText = 48;

// Gives a day only for a string that parses as a date and is in the batch; the linear search is
// over the batch's few days.
std::optional<common::Day> batch_day(const json::Value& value,
                                     const std::vector<common::Day>& batch) {
    if (!value.is_string())
        return std::nullopt;
    const auto day = common::parse_day(value.get_ref<const std::string&>());
    if (!day || std::find(batch.begin(), batch.end(), *day) == batch.end())
        return std::nullopt;
    return day;
}

bool field_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_';
}

}  // namespace

std::vector<common::Day> filter_known_health_days(const json::Value::array_t& accepted,
                                                  const std::vector<common::Day>& batch) {
    std::vector<common::Day> days;
    for (const auto& element : accepted) {
        if (const auto day = batch_day(element, batch))
            days.push_back(*day);
    }
    return days;
}

std::optional<RejectedHealthDay> read_rejected_health_day(const json::Value& element,
                                                          const std::vector<common::Day>& batch) {
    if (!element.is_object())
        return std::nullopt;
    const auto day_member = element.find("day");
    if (day_member == element.end())
        return std::nullopt;
    const auto day = batch_day(*day_member, batch);
    // Without a usable day the entry is dropped whole, even if it names a field.
    if (!day)
        return std::nullopt;
    std::string field;
    // A missing or non-string field leaves the text empty and keeps the entry, since the day alone
    // is enough to settle it.
    if (const auto named = element.find("field"); named != element.end() && named->is_string()) {
        for (const char c : named->get_ref<const std::string&>()) {
            // The limit counts kept characters, not those read: "a-b c" gives "abc", and dropped
            // characters use up none of the 48.
            if (field.size() == kMaxFieldText)
                break;
            if (field_character(c))
                field.push_back(c);
        }
    }
    return RejectedHealthDay{*day, std::move(field)};
}

std::vector<RejectedHealthDay> collect_rejected_health_days(const json::Value::array_t& rejected,
                                                            const std::vector<common::Day>& batch) {
    std::vector<RejectedHealthDay> entries;
    for (const auto& element : rejected) {
        if (auto entry = read_rejected_health_day(element, batch))
            entries.push_back(std::move(*entry));
    }
    return entries;
}

// Rejected days count as sent too, so a day the service has turned down is not offered again.
// Duplicates are kept.
std::vector<common::Day> sent_health_days(std::vector<common::Day> accepted,
                                          std::vector<RejectedHealthDay> rejected) {
    std::vector<common::Day> days = std::move(accepted);
    days.reserve(days.size() + rejected.size());
    for (auto& entry : rejected)
        days.push_back(entry.first);
    return days;
}

}  // namespace corvane::health
