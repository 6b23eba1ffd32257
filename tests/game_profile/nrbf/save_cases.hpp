#pragma once
// Saves for the decoder's tests: a PlayerData root of chosen members, gzipped, decoded.

#include <functional>
#include <string>
#include <vector>

#include "game_profile/nrbf/decoder.hpp"
#include "support/game_profile/gzip_member.hpp"
#include "support/game_profile/nrbf_builder.hpp"

namespace corvane::test {

using BuildStep = std::function<void(NrbfBuilder&)>;

// Header (root 1), library 2, the root class of `members` with the values `values` writes, then
// the records `after` writes and MessageEnd.
inline NrbfBuilder player_builder(const std::vector<NrbfMember>& members, const BuildStep& values,
                                  const BuildStep& after = {}) {
    NrbfBuilder builder;
    builder.header(1).library(2).class_record(1, "SaveLoad+PlayerData", members, 2);
    if (values)
        values(builder);
    if (after)
        after(builder);
    builder.end();
    return builder;
}

inline std::string player_save(const std::vector<NrbfMember>& members, const BuildStep& values,
                               const BuildStep& after = {}) {
    return player_builder(members, values, after).content();
}

inline common::Result<game_profile::nrbf::DecodedSave> decode_content(const std::string& content) {
    return game_profile::nrbf::decode_player_save(gzip_member(content, 1));
}

// "decodes" or the error text.
inline std::string decode_outcome(const std::string& content) {
    const auto decoded = decode_content(content);
    return decoded ? "decodes" : decoded.error();
}

}  // namespace corvane::test
