/*
 * Picks the word rows out of tab-separated OCR output and parses their confidence, leaving it to
 * the caller to judge a row without one.
 */
#include "guild_rewards/tsv_rows.hpp"

#include <charconv>
#include <cmath>

#include "common/text.hpp"

namespace corvane::guild_rewards {

namespace {

constexpr std::size_t row_fields = 12;

std::optional<double> parse_number(std::string_view text) {
    // std::from_chars does not accept a leading plus sign.
    if (text.starts_with('+'))
        text.remove_prefix(1);
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A NaN is no confidence: it would pass every "below" test.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
        std::isnan(value)) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::vector<WordRow> word_rows(std::string_view tsv) {
    std::vector<WordRow> rows;
    for (const auto line : common::split_lines(tsv)) {
        const auto fields = common::split_tsv_line(line, row_fields);
        if (fields.size() != row_fields || fields[0] != "5")
            continue;
        // The text is a view, so the buffer behind `tsv` must outlive the rows.
        rows.push_back(WordRow{parse_number(fields[10]), fields[11]});
    }
    return rows;
}

}  // namespace corvane::guild_rewards
