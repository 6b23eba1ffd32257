/*
 * Turns the collected fields into an account key, hashed from the normalised player ID when that
 * is usable and from the serial otherwise. The key names the account's cache folder and is
 * compared again when a snapshot is rebuilt, so a change to the trimming, case folding, size limit
 * or hashed text leaves stored snapshots unmatched. The display name is read separately and has no
 * part in the key.
 */
#include "game_profile/export/identity.hpp"

#include <optional>

#include "common/sha256.hpp"
#include "common/unicode.hpp"

namespace corvane::game_profile {

namespace {

// The trimmed player ID with a to z upper-cased, when the field qualifies.
std::optional<std::string> player_id_of(const json::Value& fields) {
    const auto field = fields.is_object() ? fields.find("playfabID") : fields.end();
    if (!fields.is_object() || field == fields.end() || !field->is_string())
        return std::nullopt;
    const std::string_view trimmed = common::trim_white_space(field->get_ref<const std::string&>());
    // The limit counts bytes after trimming: 256 pass, 257 make the identity fall back to the
    // device. An over-long ID is refused, not cut, because two IDs with the same start would then
    // share a key.
    if (trimmed.empty() || trimmed.size() > max_player_id_bytes ||
        common::contains_control_char(trimmed))
        return std::nullopt;
    std::string id(trimmed);
    // Only ASCII letters change, so "ab1c" and "AB1C" give one key and the bytes of other
    // characters stay as they are.
    for (char& c : id) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return id;
}

std::optional<std::string> display_name_of(const json::Value& fields) {
    const auto field = fields.is_object() ? fields.find("userName") : fields.end();
    if (!fields.is_object() || field == fields.end() || !field->is_string())
        return std::nullopt;
    const std::string& name = field->get_ref<const std::string&>();
    if (name.empty())
        return std::nullopt;
    return std::string(common::first_characters(name, max_display_name_characters));
}

}  // namespace

Identity derive_profile_identity(const json::Value& fields, std::string_view serial) {
    Identity identity;
    identity.player_id = player_id_of(fields);
    if (identity.player_id) {
        identity.account_key = "playfab-" + sha256_hex("playfab:v1:" + *identity.player_id);
        identity.scope = "player";
    } else {
        // The serial is hashed without a prefix, so these digits equal those in the device's
        // manifest file name.
        identity.account_key = "device-" + sha256_hex(serial);
        identity.scope = "device";
    }
    identity.display_name = display_name_of(fields);
    return identity;
}

std::string sha256_hex(std::string_view bytes) {
    common::Sha256 digest;
    digest.update({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    return digest.hex_digest();
}

}  // namespace corvane::game_profile
