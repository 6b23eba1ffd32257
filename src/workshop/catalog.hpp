#pragma once
// The built-in list of the in-run workshop upgrades per category, in the game's order: the
// vocabulary of the workshop-upgrade buyer. Names are compared only through common::name_key.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "workshop/records.hpp"

namespace corvane::workshop {

struct Catalog {
    std::vector<std::string> attack;
    std::vector<std::string> defense;
    std::vector<std::string> utility;
};

// The document compiled into the program (catalog_document.cpp).
std::string_view builtin_catalog_document();

// A catalog document read into its three lists; other keys are ignored, every list is required.
common::Result<Catalog> read_catalog(std::string_view document);

// The catalog of `document`; a document that does not read ends the process with "Bundled
// workshop upgrade catalog must be valid" (a defect of the build).
Catalog catalog_or_exit(std::string_view document);

// The built-in catalog, read once on first use (concurrent first callers wait) and shared.
const Catalog& builtin_workshop_catalog();

// The names of one category, borrowed from the built-in catalog.
const std::vector<std::string>& workshop_catalog_names(Category category);

// How many times the built-in catalog has been read in this process.
std::uint64_t builtin_catalog_reads();

}  // namespace corvane::workshop
