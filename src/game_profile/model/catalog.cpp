/*
 * Reads the catalog from JSON text through record descriptors and serves lookups by id and by
 * category. The workshop shape is defined once and shared by the whole-catalog reader and the
 * reader of a lone workshop value. A single CatalogOnce serves the process: its first get parses
 * the text, and later calls give the same catalog or throw the same failure.
 */
#include "game_profile/model/catalog.hpp"

#include <stdexcept>

#include "json/record_reader.hpp"

namespace corvane::game_profile::model {

namespace {

const json::RecordDescriptor<CatalogRow>& row_descriptor() {
    static const json::RecordDescriptor<CatalogRow> descriptor(
        "CatalogRow", {
                          json::field("id", &CatalogRow::id),
                          json::field("name", &CatalogRow::name),
                          json::field("max_level", &CatalogRow::max_level),
                      });
    return descriptor;
}

json::ShapeOf<std::map<std::string, std::vector<CatalogRow>>> workshop_shape() {
    return json::map_of(json::list_of(row_descriptor().shape()));
}

const json::RecordDescriptor<Catalog>& catalog_descriptor() {
    static const json::RecordDescriptor<Catalog> descriptor(
        "Catalog",
        {
            json::field("revision", &Catalog::revision),
            json::field("source", &Catalog::source),
            json::field("source_version", &Catalog::source_version),
            json::field("cards", &Catalog::cards, json::list_of(row_descriptor().shape())),
            json::field("research", &Catalog::research, json::list_of(row_descriptor().shape())),
            json::field("workshop", &Catalog::workshop, workshop_shape()),
        });
    return descriptor;
}

}  // namespace

common::Result<Catalog> read_catalog_json(std::string_view text) {
    return json::read_record_text(catalog_descriptor(), text);
}

common::Result<std::map<std::string, std::vector<CatalogRow>>> read_catalog_workshop(
    const json::Value& value) {
    return json::read_one(value, workshop_shape());
}

common::Result<Catalog> load_builtin_catalog() {
    return read_catalog_json(builtin_catalog_text());
}

const Catalog& CatalogOnce::get() const {
    // Callers get past call_once only after the parse has finished, so the reads below need no
    // lock. A read error is stored instead of thrown, because an exception leaving the callable
    // would let the next call parse again.
    std::call_once(once_, [this] {
        parses_.fetch_add(1);
        auto read = read_catalog_json(text_);
        if (read)
            catalog_ = std::move(*read);
        else
            failure_ = "bundled profile catalog: " + read.error();
    });
    if (!catalog_)
        throw std::logic_error(failure_);
    return *catalog_;
}

const Catalog& profile_catalog() {
    // Construction stores only a view of the text; the parse waits for get.
    static const CatalogOnce builtin(builtin_catalog_text());
    return builtin.get();
}

// The pointer refers into rows and is valid only while that vector stays unchanged.
const CatalogRow* find_catalog_row(const std::vector<CatalogRow>& rows, std::uint64_t id) {
    for (const auto& row : rows) {
        if (row.id == id)
            return &row;
    }
    return nullptr;
}

const std::vector<CatalogRow>& catalog_workshop_rows(const Catalog& catalog,
                                                     std::string_view category) {
    // Static, so that a miss can return a reference that outlives the call.
    static const std::vector<CatalogRow> none;
    const auto found = catalog.workshop.find(std::string(category));
    return found == catalog.workshop.end() ? none : found->second;
}

}  // namespace corvane::game_profile::model
