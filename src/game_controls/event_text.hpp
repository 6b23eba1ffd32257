#pragma once
// The event-missions screen's texts, pure: the medal count, a quest's tier text, the words of a
// row's areas cut from one OCR word list, and the fingerprint of the quests read. OCR text is
// outside input: only these strict readers look at it.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/geometry.hpp"
#include "game_state/event_missions_screen.hpp"
#include "vision/ocr_words.hpp"

namespace corvane::game_controls {

// A quest's tier: `tier` of `tiers`, 1 <= tier <= tiers <= 3.
struct QuestTier {
    std::uint32_t tier = 0;
    std::uint32_t tiers = 0;
    friend bool operator==(const QuestTier&, const QuestTier&) = default;
};

// The most medals a counter may read.
inline constexpr std::uint64_t max_medal_count = 1'000'000'000;

// The text trimmed of white space at both ends and stripped of every comma; what is left must be
// ASCII digits only (no sign, no inner blank) and at most max_medal_count.
std::optional<std::uint64_t> parse_medal_count(std::string_view text);

// "n/m" split at the first "/", each side trimmed and read as an unsigned 32-bit number (a leading
// "+" allowed); valid when 1 <= n <= m <= 3.
std::optional<QuestTier> parse_tier_text(std::string_view text);

// The texts of the words whose box, moved by (origin_x, origin_y) into frame pixels, has its centre
// in `area` (word_texts_centred_in), in the order the OCR gave them. Words whose text is empty are
// not taken: they are no word.
std::vector<std::string> words_centred_in(std::span<const vision::OcrWord> words,
                                          std::int32_t origin_x, std::int32_t origin_y,
                                          const common::Bounds& area);

// The texts joined by single blanks (a quest's key); empty texts join nothing.
std::string join_with_blanks(std::span<const std::string> texts);
// The texts joined without a separator (tier texts and digits).
std::string join_without_separator(std::span<const std::string> texts);

// By row top, rows of one top keeping their order.
void sort_quests_top_down(std::vector<game_state::EventQuest>& quests);

// FNV-1a (64 bits) over "key:tier:y/4:height/4;" of each quest in turn: equal for two frames whose
// quests read the same and sit within the same 4-pixel steps.
std::uint64_t quest_layout(std::span<const game_state::EventQuest> quests);

}  // namespace corvane::game_controls
