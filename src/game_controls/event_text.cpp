/*
 * Reads OCR texts into medal counts, tiers and keys, and hashes the finished quests into a layout
 * value. The parsers give nothing for any text that breaks their rules, which lets callers fall
 * back to another way of reading. For a quest row, words are first picked by area, then joined,
 * then parsed. Quests must be sorted before quest_layout, because the hash depends on their order.
 */
#include "game_controls/event_text.hpp"

#include <algorithm>
#include <limits>

#include "common/text.hpp"
#include "common/unicode.hpp"
#include "game_controls/list_routines.hpp"

namespace corvane::game_controls {
namespace {

constexpr std::uint64_t fnv_offset_basis = 14695981039346656037ULL;
constexpr std::uint64_t fnv_prime = 1099511628211ULL;
constexpr std::uint32_t most_tiers = 3;

// The empty test is needed: all_of is true for an empty range.
bool ascii_digits_only(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::uint32_t> parse_tier_number(std::string_view text) {
    const auto value = common::parse_u64(common::trim_white_space(text));
    // Tested before the cast, which would otherwise wrap: 4294967297 would become tier 1.
    if (!value || *value > std::numeric_limits<std::uint32_t>::max())
        return std::nullopt;
    return static_cast<std::uint32_t>(*value);
}

void hash_bytes(std::uint64_t& hash, std::string_view bytes) {
    for (const char c : bytes) {
        // The cast keeps bytes above 127, as in UTF-8 text, from being sign-extended into the
        // upper hash bits. The XOR comes before the multiplication, as FNV-1a requires; unsigned
        // overflow simply wraps.
        hash ^= static_cast<unsigned char>(c);
        hash *= fnv_prime;
    }
}

std::string joined(std::span<const std::string> texts, std::string_view separator) {
    std::string out;
    for (const auto& text : texts) {
        if (text.empty())
            continue;
        // Testing `out` and not the position means skipped empty texts leave no stray separator:
        // "a", "", "b" become "a b".
        if (!out.empty())
            out += separator;
        out += text;
    }
    return out;
}

}  // namespace

// " 1,250 " gives 1250 and "12 5" gives nothing. Commas are dropped wherever they stand, so "1,2"
// reads as 12.
std::optional<std::uint64_t> parse_medal_count(std::string_view text) {
    std::string digits(common::trim_white_space(text));
    std::erase(digits, ',');
    // parse_u64 would take a leading "+", which a counter never shows.
    if (!ascii_digits_only(digits))
        return std::nullopt;
    const auto value = common::parse_u64(digits);
    if (!value || *value > max_medal_count)
        return std::nullopt;
    return value;
}

std::optional<QuestTier> parse_tier_text(std::string_view text) {
    const auto slash = text.find('/');
    if (slash == std::string_view::npos)
        return std::nullopt;
    const auto tier = parse_tier_number(text.substr(0, slash));
    const auto tiers = parse_tier_number(text.substr(slash + 1));
    // "2/3" passes; "0/3", "3/2" and "1/4" do not.
    if (!tier || !tiers || *tier < 1 || *tier > *tiers || *tiers > most_tiers)
        return std::nullopt;
    return QuestTier{*tier, *tiers};
}

std::vector<std::string> words_centred_in(std::span<const vision::OcrWord> words,
                                          std::int32_t origin_x, std::int32_t origin_y,
                                          const common::Bounds& area) {
    std::vector<std::string> texts = word_texts_centred_in(words, origin_x, origin_y, area);
    std::erase_if(texts, [](const std::string& text) { return text.empty(); });
    return texts;
}

std::string join_with_blanks(std::span<const std::string> texts) {
    return joined(texts, " ");
}

std::string join_without_separator(std::span<const std::string> texts) {
    return joined(texts, "");
}

void sort_quests_top_down(std::vector<game_state::EventQuest>& quests) {
    std::stable_sort(quests.begin(), quests.end(),
                     [](const auto& a, const auto& b) { return a.bounds.y < b.bounds.y; });
}

// Dividing by 4 absorbs small shifts: tops of 100 to 103 all hash as 25, while 104 hashes as 26.
// The ":" and ";" marks keep neighbouring numbers from running together. Claims are not part of
// the hash, and an empty list gives the bare offset basis.
std::uint64_t quest_layout(std::span<const game_state::EventQuest> quests) {
    std::uint64_t hash = fnv_offset_basis;
    for (const auto& quest : quests) {
        hash_bytes(hash, quest.key);
        hash_bytes(hash, ":");
        hash_bytes(hash, std::to_string(quest.tier));
        hash_bytes(hash, ":");
        hash_bytes(hash, std::to_string(quest.bounds.y / 4));
        hash_bytes(hash, ":");
        hash_bytes(hash, std::to_string(quest.bounds.height / 4));
        hash_bytes(hash, ";");
    }
    return hash;
}

}  // namespace corvane::game_controls
