/*
 * Turns the text of model.json into a Manifest through the shared record reader.
 */
#include "model/manifest.hpp"

#include "json/record_reader.hpp"

namespace corvane::model {
namespace {

const json::RecordDescriptor<Manifest>& manifest_descriptor() {
    // Built on the first call and then shared; the array form is read in this order, so reordering
    // fields would swap the digests.
    static const json::RecordDescriptor<Manifest> descriptor(
        "Manifest", {
                        json::field("version", &Manifest::version),
                        json::field("model_sha256", &Manifest::model_sha256),
                        json::field("labels_sha256", &Manifest::labels_sha256),
                    });
    return descriptor;
}

}  // namespace

common::Result<Manifest> parse_manifest(std::string_view text) {
    return json::read_record_text(manifest_descriptor(), text);
}

}  // namespace corvane::model
