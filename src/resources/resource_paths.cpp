/*
 * Finds the program's files and folders in two stages. resolve_resources() runs the full lookups
 * once and records the results in a ResolvedResources; config_path(), ocr_runtime_dir() and
 * resolve_resource_path() read that record first and search again only for what it lacks. The
 * overloads without a context work on the shared record and a process_context() built anew for the
 * call, so a fallback search follows the current working folder while a recorded value stays put.
 */
#include "resources/resource_paths.hpp"

#include <system_error>

#include "common/log.hpp"

namespace corvane::resources {

namespace fs = std::filesystem;

namespace {

auto log() {
    return common::logger("app_lib::resources");
}

fs::path in_backend_dir(std::string_view name) {
    return fs::path(backend_dir_name) / name;
}

// The resource folder first, then the development layouts found by the trusted search.
std::optional<fs::path> find_runtime_dir(const LookupContext& context, std::string_view resource,
                                         std::string_view searched) {
    // The resource folder and the search use separate names: for OCR it is "ocr" beside the
    // program but "ocr-runtime" in a checkout. "resources/ocr-runtime" is tried in all search
    // folders before the bare "ocr-runtime" in the first of them.
    if (auto found = resolve_app_resource(context, resource, PathKind::folder))
        return found;
    if (auto found = find_runtime_dir_in_search_dirs(context, in_backend_dir(searched)))
        return found;
    return find_runtime_dir_in_search_dirs(context, searched);
}

std::optional<fs::path> find_config(const LookupContext& context) {
    // An override that names no existing file does not end the lookup; env_resource_path() warns
    // and the next place is tried.
    if (auto found = env_resource_path(context, "VANTOR_CONFIG", PathKind::file))
        return found;
    if (auto found = resolve_app_resource(context, config_file_name, PathKind::file))
        return found;
    return find_in_search_dirs(context, config_file_name, PathKind::file);
}

std::optional<fs::path> find_templates(const LookupContext& context) {
    if (auto found = env_resource_path(context, "VANTOR_TEMPLATE_DIR", PathKind::folder))
        return found;
    if (auto found = resolve_app_resource(context, templates_dir_name, PathKind::folder))
        return found;
    return find_in_search_dirs(context, templates_dir_name, PathKind::folder);
}

}  // namespace

ResolvedResources& process_resources() {
    // Built on the first call and shared by the whole process; callers get a reference, so what
    // resolve_resources() sets is seen by later lookups.
    static ResolvedResources resources;
    return resources;
}

void resolve_resources(ResolvedResources& resolved, const LookupContext& context) {
    // Each value that is already set keeps its value; nothing is looked up or logged for it.
    if (!resolved.ocr_runtime_dir.has_value()) {
        // A missing OCR or model folder leaves its value unset without a log line here, unlike the
        // config file and the templates below. An unset value is looked up again if this function
        // runs again.
        if (auto dir = find_runtime_dir(context, ocr_resource_name, ocr_runtime_dir_name)) {
            resolved.ocr_runtime_dir.set(*dir);
        }
    }
    if (!resolved.model_dir.has_value()) {
        if (auto dir = find_runtime_dir(context, model_runtime_dir_name, model_runtime_dir_name)) {
            log()->info("Detector model dir: {}", dir->string());
            resolved.model_dir.set(*dir);
        }
    }
    if (!resolved.config_path.has_value()) {
        if (auto file = find_config(context)) {
            log()->info("Config resource path: {}", file->string());
            resolved.config_path.set(*file);
        } else {
            log()->warn("Config resource not found; built-in defaults will be used");
        }
    }
    if (!resolved.template_dir.has_value()) {
        if (auto dir = find_templates(context)) {
            log()->info("Template resource dir: {}", dir->string());
            resolved.template_dir.set(*dir);
        } else {
            log()->warn("Template resource dir not found; template automations will wait");
        }
    }
}

void resolve_resources() {
    resolve_resources(process_resources(), process_context());
}

std::optional<fs::path> resolved_model_dir() {
    return process_resources().model_dir.get();
}

fs::path config_path(const ResolvedResources& resolved, const LookupContext& context) {
    // VANTOR_CONFIG and the resource folder are not consulted here. They count only through the
    // recorded path, so resolve_resources() has to run before this for them to take effect.
    if (auto path = resolved.config_path.get())
        return *path;
    if (auto found = find_in_search_dirs(context, config_file_name, PathKind::file))
        return *found;
    return fs::path(config_file_name);
}

fs::path config_path() {
    return config_path(process_resources(), process_context());
}

std::optional<fs::path> ocr_runtime_dir(const ResolvedResources& resolved,
                                        const LookupContext& context) {
    if (auto dir = resolved.ocr_runtime_dir.get())
        return dir;
    if (auto dir = find_runtime_dir_in_search_dirs(context, in_backend_dir(ocr_runtime_dir_name))) {
        return dir;
    }
    return find_runtime_dir_in_search_dirs(context, ocr_runtime_dir_name);
}

std::optional<fs::path> ocr_runtime_dir() {
    return ocr_runtime_dir(process_resources(), process_context());
}

fs::path resolve_resource_path(const fs::path& path, const ResolvedResources& resolved,
                               const LookupContext& context) {
    if (path.is_absolute())
        return path;
    // This test comes before the special names, so a "config.yaml" in the working folder wins over
    // the recorded one.
    if (context.working_dir) {
        std::error_code error;
        if (fs::exists(*context.working_dir / path, error))
            return path;
    }
    // Normalising lets other spellings match: "./templates/a/../x.png" becomes "templates/x.png".
    // It also moves any ".." left in a relative path to the front, so none can follow "templates".
    const fs::path normal = path.lexically_normal();
    if (normal == fs::path(config_file_name))
        return config_path(resolved, context);
    if (auto templates = resolved.template_dir.get()) {
        auto part = normal.begin();
        if (part != normal.end() && *part == fs::path(templates_dir_name)) {
            // Swaps the leading "templates" for the recorded folder and keeps the rest: with
            // "/opt/t" recorded, "templates/a/x.png" gives "/opt/t/a/x.png".
            fs::path joined = *templates;
            for (++part; part != normal.end(); ++part)
                joined /= *part;
            return joined;
        }
    }
    if (auto found = find_in_search_dirs(context, path, PathKind::file))
        return *found;
    return path;
}

fs::path resolve_resource_path(const fs::path& path) {
    return resolve_resource_path(path, process_resources(), process_context());
}

fs::path resolve_template_path(fs::path path) {
    path = resolve_resource_path(path);
    return path;
}

fs::path app_data_dir(const LookupContext& context) {
    // Taken without checking that the folder exists.
    if (auto value = context.env("VANTOR_DATA_DIR"))
        return fs::path(*value);
    if (context.data_dir)
        return *context.data_dir;
    log()->warn("Could not resolve app data dir: {}", context.data_dir.error());
    if (auto found = find_in_search_dirs(context, data_dir_name, PathKind::folder))
        return *found;
    return fs::path(data_dir_name);
}

fs::path app_data_dir() {
    return app_data_dir(process_context());
}

}  // namespace corvane::resources
