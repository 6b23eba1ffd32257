/*
 * Finds the model folder, lists what it holds and checks the network and labels against the
 * manifest. The lookup works on a ModelDirSources value, so its order of preference does not
 * depend on the process. Verification writes into the caller's ModelIdentity as it goes, and what
 * was learnt before an error stays there. The inventory does no checking and records whatever
 * cannot be read as null or unset.
 */
#include "model/model_files.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

#include <fmt/format.h>

#include "common/unicode.hpp"
#include "model/file_bytes.hpp"
#include "model/manifest.hpp"
#include "model/sha256_file.hpp"
#include "platform/executable.hpp"
#include "resources/resource_paths.hpp"

namespace corvane::model {
namespace {

namespace fs = std::filesystem;

std::string file_error(const fs::path& path, const std::error_code& error) {
    const bool missing = error == std::errc::no_such_file_or_directory;
    return fmt::format("model file {}: {}: {}", missing ? "missing" : "unreadable", path.string(),
                       error_text(error));
}

// A digest of one of the folder's files, or the stage's text for a file that cannot be read.
common::Result<std::string> digest_of(const fs::path& path) {
    auto digest = sha256_file(path);
    if (!digest) {
        return common::fail(file_error(path, digest.error()));
    }
    return std::move(*digest);
}

}  // namespace

ModelDirSources process_model_dir_sources() {
    ModelDirSources sources;
    // The name is a string_view, which promises no terminating zero, so it is copied into a string
    // for getenv.
    if (const char* value = std::getenv(std::string(model_dir_variable).c_str())) {
        sources.model_dir_variable = value;
    }
    sources.recorded_dir = resources::resolved_model_dir();
    if (auto dir = platform::executable_dir()) {
        sources.executable_dir = std::move(*dir);
    }
    return sources;
}

common::Result<fs::path> locate_model_dir(const ModelDirSources& sources) {
    if (sources.model_dir_variable && !sources.model_dir_variable->empty()) {
        return fs::path(*sources.model_dir_variable);
    }
    if (sources.recorded_dir) {
        return *sources.recorded_dir;
    }
    // An empty folder is refused because joining it would give a relative path, resolved against
    // the working folder.
    if (sources.executable_dir && !sources.executable_dir->empty()) {
        return *sources.executable_dir / resources::model_runtime_dir_name;
    }
    return common::fail("no model directory");
}

ModelInventory take_model_inventory(const fs::path& folder) {
    ModelInventory inventory;
    for (std::string_view name : model_folder_files) {
        struct stat status {};
        const fs::path path = folder / name;
        if (::stat(path.c_str(), &status) == 0) {
            inventory.files[std::string(name)] =
                json::json_unsigned(static_cast<std::uint64_t>(status.st_size));
        } else {
            inventory.files[std::string(name)] = nullptr;
        }
    }
    if (auto text = read_file_bytes(folder / runtime_version_file_name)) {
        // Only well-formed UTF-8 comes back from the lossy conversion unchanged.
        if (common::utf8_lossy(*text) == *text) {
            // Text that is not valid UTF-8 leaves runtime_version unset, just as an unreadable
            // file does.
            inventory.runtime_version = std::string(common::trim_white_space(*text));
        }
    }
    return inventory;
}

common::Result<void> verify_model_files(const fs::path& folder, ModelIdentity& identity) {
    const fs::path model_path = folder / model_file_name;
    auto model_digest = digest_of(model_path);
    if (!model_digest) {
        return common::fail(model_digest.error());
    }
    // Set before the manifest is opened, so every later error still leaves the caller with the id.
    identity.model_id = model_digest->substr(0, model_id_length);

    auto manifest_text = read_file_bytes(folder / manifest_file_name);
    if (!manifest_text) {
        if (manifest_text.error() == std::errc::no_such_file_or_directory) {
            // The labels file is not looked at on this path, and the version stays unset; only a
            // missing manifest is accepted, while any other read error fails.
            return {};  // no manifest: the files run unverified
        }
        return common::fail(
            fmt::format("model.json is unreadable: {}", error_text(manifest_text.error())));
    }
    auto manifest = parse_manifest(*manifest_text);
    if (!manifest) {
        return common::fail(fmt::format("model.json is unreadable: {}", manifest.error()));
    }
    // Stored before the digests are compared, so a mismatch can still be reported with the version
    // the manifest claims.
    identity.version = manifest->version;

    // Digests are compared as text: an upper-case digest never matches.
    if (*model_digest != manifest->model_sha256) {
        return common::fail(
            fmt::format("{} does not match detector v{}", model_file_name, manifest->version));
    }
    // Reached once the network matches, so when both files differ the error names the network.
    auto labels_digest = digest_of(folder / labels_file_name);
    if (!labels_digest) {
        return common::fail(labels_digest.error());
    }
    if (*labels_digest != manifest->labels_sha256) {
        return common::fail(
            fmt::format("{} does not match detector v{}", labels_file_name, manifest->version));
    }
    return {};
}

}  // namespace corvane::model
