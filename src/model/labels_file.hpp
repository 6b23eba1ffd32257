#pragma once
// The labels file, model.labels.json: label name by class index, and the input size the network
// was trained for, which must be the size the preprocessing makes.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace corvane::model {

// The labels list from the file's text: as many names as `labels` has members, each stored at the
// index its key names (keys visited in ascending text order, one leading "+" allowed), with
// input_h 1024 and input_w 512. Indices no key names stay empty.
common::Result<std::vector<std::string>> parse_labels(std::string_view text);

// Reads `<folder>/model.labels.json` (a read failure gives the operating system's text) and
// parses it.
common::Result<std::vector<std::string>> read_labels_file(const std::filesystem::path& folder);

}  // namespace corvane::model
