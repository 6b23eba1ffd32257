#pragma once
// What the health upload reads from the report service's reply: which of the days it sent were
// accepted, which were rejected and for which field, and so which days are marked sent. Elements
// that cannot be used are skipped; none of these fail.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/time_format.hpp"
#include "json/value.hpp"

namespace corvane::health {

// A rejected day and the field the service named (only ASCII letters, digits, "." and "_", at
// most 48 of them; empty when the service named none).
using RejectedHealthDay = std::pair<common::Day, std::string>;

// The days of `accepted` (elements of the reply's array) that are days of the batch, in order; a
// repeated day comes again. Texts that are no date, and other elements, are skipped.
std::vector<common::Day> filter_known_health_days(const json::Value::array_t& accepted,
                                                  const std::vector<common::Day>& batch);

// One element of the reply's rejected array: {"day": a day of the batch, "field": text}.
std::optional<RejectedHealthDay> read_rejected_health_day(const json::Value& element,
                                                          const std::vector<common::Day>& batch);

std::vector<RejectedHealthDay> collect_rejected_health_days(const json::Value::array_t& rejected,
                                                            const std::vector<common::Day>& batch);

// The accepted days in order, then the day of every rejected entry in order.
std::vector<common::Day> sent_health_days(std::vector<common::Day> accepted,
                                          std::vector<RejectedHealthDay> rejected);

}  // namespace corvane::health
