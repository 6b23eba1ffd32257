#pragma once
// The model folder's manifest, model.json: the model's version and the digests of its network and
// labels file.

#include <string>
#include <string_view>

#include "common/result.hpp"

namespace corvane::model {

struct Manifest {
    std::string version;
    std::string model_sha256;
    std::string labels_sha256;
};

// The manifest from the file's text: an object with the three string fields (other members
// ignored), or the same three strings as an array in that order. The error is the record
// reader's text with its position.
common::Result<Manifest> parse_manifest(std::string_view text);

}  // namespace corvane::model
