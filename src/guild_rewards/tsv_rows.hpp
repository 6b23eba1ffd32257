#pragma once
// The word rows of Tesseract's tab-separated answer as the countdown and amount readers walk them:
// lines split with the shared line rule (so the helper's CR LF and the command line's LF read the
// same), rows of exactly twelve fields whose level is "5", with the eleventh field as the
// confidence and the twelfth as the text.

#include <optional>
#include <string_view>
#include <vector>

namespace corvane::guild_rewards {

struct WordRow {
    std::optional<double> conf;  // none when the field is not a number
    std::string_view text;
};

// Views into `tsv`.
std::vector<WordRow> word_rows(std::string_view tsv);

}  // namespace corvane::guild_rewards
