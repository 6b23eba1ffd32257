#pragma once
// The export commands: the activity log and the profile share images that the page prepared, and
// a copy of the game's tool export off the device, each saved where the user chooses in a dialog.
// Paths come only from that dialog; names inside a new share folder only from names that passed
// the share-image rule.

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands/command_table.hpp"
#include "common/result.hpp"
#include "json/value.hpp"
#include "model/share_images.hpp"

namespace corvane::commands {

// The text with every character outside ASCII letters, digits, "_" and "-" replaced by one "-"
// (a non-ASCII character, or an ill-formed UTF-8 sequence, counts as one character).
std::string file_name_safe(std::string_view text);

// Writes every byte of `text` as it is to a new file that then replaces `path` (a file or a link
// there is replaced, never written through): {"filename": the path's last component (else
// `proposed_name`), "ok": true}, or "Could not save activity log: {error}". A failed write leaves
// what was there.
common::Result<json::Value> write_activity_log(const std::filesystem::path& path,
                                               std::string_view text,
                                               std::string_view proposed_name);

// The `images` argument read as a list of {name, data} (other keys ignored; the dispatcher's
// "invalid args" text otherwise), its count checked (1 to 40) and every image checked and decoded
// by model::decode_share_images; the first failure's message.
common::Result<std::vector<model::DecodedShareImage>> decode_share_image_argument(
    const json::Value& images);

// Creates the new folder "corvane-stats-{date}" in `parent` (else "-2" ... "-100" after it) and
// writes each image into it under its name: the folder's path, or "Could not create {folder}:
// {error}", or "Could not save {name}: {error}" after the folder and all in it were removed.
common::Result<std::filesystem::path> write_share_images(
    const std::filesystem::path& parent, std::string_view date,
    std::span<const model::DecodedShareImage> images);

// Pulls the game's tool export from `serial`, checks that it is one complete JSON document, and
// writes it onto `destination` through a temporary file beside it and a rename:
// {"bytes", "device", "ok": true, "path"}, or the message that rejects the call.
common::Result<json::Value> write_tool_export_copy(std::string_view serial,
                                                   const std::filesystem::path& destination);

// Fills the bodies of export_activity_log, export_share_images and export_game_save_to_file. The
// first two read the time from the application's clock, which is all they are given.
void attach_export_commands(std::vector<CommandRow>& table);

}  // namespace corvane::commands
