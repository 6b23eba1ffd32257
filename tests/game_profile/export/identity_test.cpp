// The account a profile belongs to, and the digest text.

#include <string>

#include <gtest/gtest.h>

#include "game_profile/export/identity.hpp"
#include "json/value.hpp"

namespace corvane::game_profile {
namespace {

// Feeds small JSON objects to the identity derivation and checks which of two scopes comes out. A
// usable player id is normalised and hashed into a player key; anything else falls back to a key
// hashed from the device serial. The display name is read separately from the id. Expected keys
// are computed with sha256_hex, which the last test pins to fixed digests.
json::Value with_player_id(json::Value id) {
    return json::Value::object({{"playfabID", std::move(id)}});
}

TEST(DeriveProfileIdentity, PlayerIds) {
    // The hash covers the normalised id, so "  7ab3c9d  " and "7AB3C9D" lead to the same account.
    const std::string key = "playfab-" + sha256_hex("playfab:v1:7AB3C9D");
    // Some literals are split because a \x escape takes in every hex digit after it, so a
    // following "7" or "b" would become part of the escape. Upper-casing changes ASCII letters
    // only.
    const struct {
        const char* name;
        json::Value id;
        std::string player_id;
        std::string account_key;
    } rows[] = {
        {"trimmed and upper-cased", "  7ab3c9d  ", "7AB3C9D", key},
        {"already upper case", "7AB3C9D", "7AB3C9D", key},
        {"a non-ASCII letter kept",
         "\xC3\xA9"
         "7",
         "\xC3\xA9"
         "7",
         "playfab-" + sha256_hex("playfab:v1:\xC3\xA9"
                                 "7")},
        {"256 bytes", std::string(256, 'a'), std::string(256, 'A'),
         "playfab-" + sha256_hex("playfab:v1:" + std::string(256, 'A'))},
        {"trimmed of Unicode white space",
         "\xE3\x80\x80"
         "ab\xC2\xA0",
         "AB", "playfab-" + sha256_hex("playfab:v1:AB")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const Identity identity = derive_profile_identity(with_player_id(row.id), "SIM123");
        EXPECT_EQ(identity.player_id, row.player_id);
        EXPECT_EQ(identity.account_key, row.account_key);
        EXPECT_EQ(identity.scope, "player");
    }
}

TEST(DeriveProfileIdentity, DeviceScope) {
    // One byte over the accepted 256, blank texts, control characters inside the text (U+0085
    // included), and values that are not strings.
    const json::Value refused[] = {std::string(257, 'a'),
                                   "",
                                   "   ",
                                   "a\tb",
                                   "a\nb",
                                   "a\xC2\x85"
                                   "b",
                                   json::json_unsigned(12345),
                                   nullptr};
    for (const auto& id : refused) {
        SCOPED_TRACE(json::to_compact_text(id));
        const Identity identity = derive_profile_identity(with_player_id(id), "SIM123");
        EXPECT_EQ(identity.player_id, std::nullopt);
        EXPECT_EQ(identity.account_key, "device-" + sha256_hex("SIM123"));
        EXPECT_EQ(identity.scope, "device");
    }
    // A missing id counts the same as a refused one.
    EXPECT_EQ(derive_profile_identity(json::Value::object(), "SIM123").scope, "device");
    // The serial as passed, neither trimmed nor folded.
    EXPECT_EQ(derive_profile_identity(json::Value::object(), " SIM123").account_key,
              "device-" + sha256_hex(" SIM123"));
    EXPECT_NE(derive_profile_identity(json::Value::object(), "SIM123").account_key,
              derive_profile_identity(json::Value::object(), "sim123").account_key);
}

TEST(DeriveProfileIdentity, DisplayName) {
    const auto name_of = [](json::Value name) {
        return derive_profile_identity(json::Value::object({{"userName", std::move(name)}}), "S")
            .display_name;
    };
    EXPECT_EQ(name_of(""), std::nullopt);
    EXPECT_EQ(name_of(json::json_unsigned(5)), std::nullopt);
    EXPECT_EQ(name_of("  x  "), "  x  ");
    // 200 letters of two bytes each. The limit of 128 counts characters, giving 256 bytes; a cut
    // at 128 bytes would leave only 64 letters.
    std::string long_name;
    for (int i = 0; i < 200; ++i)
        long_name += "\xC3\xA9";
    std::string first_128;
    for (int i = 0; i < 128; ++i)
        first_128 += "\xC3\xA9";
    EXPECT_EQ(name_of(long_name), first_128);
}

TEST(Sha256Hex, KnownDigests) {
    // The other tests call sha256_hex on the expected side too, so only these fixed texts would
    // reveal a wrong digest or upper-case digits.
    EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256_hex("abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace corvane::game_profile
