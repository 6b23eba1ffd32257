#pragma once
// The packer as a whole: collect the tree, check it, compress every file as one raw Brotli stream,
// place the keys, and make the generated library's three files (header, source, blob). Nothing is
// written unless all of it succeeded.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "asset_packer/source_tree.hpp"
#include "common/result.hpp"

namespace corvane::asset_packer {

// Fixed so that one tree always gives the same bytes: the densest setting for text, a fast one for
// everything else (images and other packed formats gain nothing from the slow search).
inline constexpr int kBrotliTextQuality = 11;
inline constexpr int kBrotliOtherQuality = 4;
inline constexpr int kBrotliWindowBits = 22;

// True for the keys compressed as text: .html .css .js .json .txt .md .svg .sha256 .map
bool is_text_key(std::string_view key);

struct PackRequest {
    std::filesystem::path folder;
    std::vector<NamedFile> entries;       // --entry key=file
    std::vector<NamedFile> page_scripts;  // --page-script name=file, in order
    std::filesystem::path out_dir;
    std::string name;      // file stem and symbol prefix of the generated library
    std::string function;  // `const app_context::AssetTable& corvane::{function}()`
};

struct GeneratedFiles {
    std::string header;
    std::string source;
    std::string blob;
    std::string summary;  // one line for the build log
};

common::Result<GeneratedFiles> pack(const PackRequest& request);

// Writes the three files into request.out_dir, each through a temporary name.
common::Result<void> write_outputs(const PackRequest& request, const GeneratedFiles& files);

// The raw Brotli stream of `bytes` at the given quality and the fixed window.
std::string brotli_compress(std::string_view bytes, int quality = kBrotliTextQuality);

// Parses the command line (argv without the program name).
common::Result<PackRequest> parse_arguments(const std::vector<std::string>& args);

}  // namespace corvane::asset_packer
