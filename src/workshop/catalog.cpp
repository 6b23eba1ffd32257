/*
 * Supplies the upgrade names per category from the JSON document built into the program. The first
 * call for the built-in catalog parses the document through the record descriptor and keeps the
 * result for the life of the process; workshop_catalog_names hands out references into it. A
 * document that cannot be parsed aborts the process instead of leaving an empty vocabulary.
 */
#include "workshop/catalog.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "json/record_reader.hpp"

namespace corvane::workshop {

namespace {

std::atomic<std::uint64_t> reads{0};

const json::RecordDescriptor<Catalog>& catalog_descriptor() {
    static const json::RecordDescriptor<Catalog> descriptor(
        "Catalog", {
                       json::field("attack", &Catalog::attack),
                       json::field("defense", &Catalog::defense),
                       json::field("utility", &Catalog::utility),
                   });
    return descriptor;
}

}  // namespace

common::Result<Catalog> read_catalog(std::string_view document) {
    return json::read_record_text(catalog_descriptor(), document);
}

Catalog catalog_or_exit(std::string_view document) {
    auto catalog = read_catalog(document);
    if (!catalog) {
        std::fprintf(stderr, "Bundled workshop upgrade catalog must be valid: %s\n",
                     catalog.error().c_str());
        std::abort();
    }
    return std::move(*catalog);
}

const Catalog& builtin_workshop_catalog() {
    static const Catalog catalog = [] {
        // Counted inside the static's initializer, so later calls leave the counter alone.
        reads.fetch_add(1);
        return catalog_or_exit(builtin_catalog_document());
    }();
    return catalog;
}

const std::vector<std::string>& workshop_catalog_names(Category category) {
    const Catalog& catalog = builtin_workshop_catalog();
    switch (category) {
        case Category::attack:
            return catalog.attack;
        case Category::defense:
            return catalog.defense;
        // Utility leaves the switch and shares the final return, which also gives a value outside
        // the enumeration a list.
        case Category::utility:
            break;
    }
    return catalog.utility;
}

std::uint64_t builtin_catalog_reads() {
    return reads.load();
}

}  // namespace corvane::workshop
