#include "lib/setup.hpp"

#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "adb/adb_path.hpp"
#include "adb/input_coordinator.hpp"
#include "automations/input_port.hpp"
#include "common/health_sink.hpp"
#include "common/log.hpp"
#include "common/thread_starter.hpp"
#include "common/unicode.hpp"
#include "db/database.hpp"
#include "engine/registry.hpp"
#include "engine/runtime/engine_thread.hpp"
#include "game_profile/service.hpp"
#include "health/stored_days.hpp"
#include "health/upload/health_upload.hpp"
#include "http/hosts.hpp"
#include "lib/engine_resume.hpp"
#include "lib/file_logger.hpp"
#include "lib/log_level.hpp"
#include "lib/production_registry.hpp"
#include "lib/seed_settings.hpp"
#include "lib/version.hpp"
#include "platform/folders.hpp"
#include "resources/config_file.hpp"
#include "resources/resource_paths.hpp"
#include "resources/yaml_view.hpp"
#include "scrcpy/server_tunnel.hpp"
#include "support_reports/detector_report.hpp"
#include "updates/update_config.hpp"
#include "updates/update_service.hpp"
#include "vision/fallback_hook.hpp"

namespace corvane::lib {

namespace {

namespace fs = std::filesystem;

constexpr const char* log_target = "app_lib";

fs::path full_path(const fs::path& path) {
    std::error_code error;
    fs::path absolute = fs::absolute(path, error);
    return error ? path : absolute;
}

std::string database_error_message(const fs::path& path, const std::string& error) {
    return fmt::format(
        "Corvane could not open its database at\n{}\n\n{}\n\nIf the file is corrupt, move it aside "
        "and start Corvane again. Your settings can be restored from a backup.",
        path.string(), error);
}

// A path inside the program's resource folder, for the bundled adb.
common::Result<fs::path> resource_file(std::string_view relative) {
    auto folder = platform::resource_dir();
    if (!folder)
        return common::fail(folder.error());
    return *folder / relative;
}

// One automatic report over the application's services, its device, system and back-end sources
// the real ones. Without a store there is nothing to report from.
void start_detector_report(const Application& app, const json::Value& record) {
    const AppServices& services = app.services;
    if (!services.db)
        return;
    support_reports::DetectorReportParts parts;
    parts.database = services.db;
    parts.engine = services.engine;
    parts.log_file = log_file_path();
    parts.config_file = resources::config_path();
    parts.clock = app.clock;
    parts.base = services.service_api_base;
    if (services.health) {
        parts.health_snapshot = [health = services.health, database = services.db] {
            return health::health_report_snapshot(*health, *database);
        };
    }
    support_reports::spawn_detector_fallback_report(std::move(parts),
                                                    json::clone_json_value(record));
}

}  // namespace

common::Result<void> setup_app(const std::shared_ptr<Application>& app) {
    // 1-2: the resource paths, then config.yaml. Their records come before the logger and are lost.
    resources::resolve_resources();
    const resources::ConfigMap config = resources::load_config(resources::config_path());

    // 3-4: the file logger; start-up cannot go on without it.
    auto log_folder = platform::app_log_dir();
    if (!log_folder)
        return common::fail(log_folder.error());
    if (auto installed = install_file_logger({log_level_from_config(config), *log_folder});
        !installed) {
        return installed;
    }
    const auto log = common::logger(log_target);

    // 5-6: the database, or the fatal dialog and no other service.
    const fs::path data_dir = resources::app_data_dir();
    const fs::path database_path = full_path(data_dir / "vantor.db");
    auto database = db::open_database(database_path, app->clock);
    if (!database) {
        fatal_startup_error(*app, startup_error_title,
                            database_error_message(database_path, database.error()));
        return {};
    }

    // 7: absent settings get their first values.
    seed_settings(**database, config);
    // 8: the store.
    app->services.db = *database;
    // 9: the health counters, the program's one health sink, installed before anything that takes
    // the shared sink, then connected to the store (this start counted, the thread "health").
    health::HealthParts health_parts;
    health_parts.clock = app->clock;
    auto counters = std::make_shared<health::HealthCounters>(std::move(health_parts));
    common::install_health_sink(counters);
    app->services.health = counters;
    counters->start_health_sampling(*database);
    // 10: the daily health upload to the service, its thread's first step two minutes on.
    health::upload::UploadParts upload_parts;
    upload_parts.db = *database;
    upload_parts.health = counters;
    app->services.service_api_base = http::service_api_base();
    upload_parts.base = app->services.service_api_base;
    upload_parts.clock = app->clock;
    health::upload::start_health_upload(std::move(upload_parts));
    // 11-12: the update configuration, then the update service with its client; start-up cannot
    // go on without one.
    updates::UpdateConfig update_settings = updates::update_config(config, app_version);
    log->info("Update manifest URL: {}", update_settings.manifest_url);
    auto update_service = updates::update_service(*database, std::move(update_settings));
    if (!update_service)
        return common::fail(update_service.error());
    app->services.updates = *update_service;
    // 13: the adb program, decided once for the process.
    adb::resolve_adb_path(resource_file);
    // 14: the game profile's worker, its cache under the data folder; a thread that cannot start
    // is the service's own state, shown by the profile commands.
    app->services.profiles = game_profile::start_profile_worker(*database, data_dir);
    // 15: the screen stream, stopped, its jar looked up when a start asks. Its waits are on real
    // sockets and processes, so it keeps the system's clock.
    app->services.stream = std::make_shared<scrcpy::ScreenStreamState>(common::system_clock());
    app->services.stream->jar_sources = scrcpy::process_jar_sources(resource_file);
    // 16: the support-report draft holder, empty.
    app->services.reports = std::make_shared<support_reports::SupportReports>();
    // 17: the detector-fallback hook: each fallback starts the automatic report over the services
    // as they stand at that moment (the engine is registered after it). It holds the application
    // weakly: the process-wide hook outlives any one application, which it must not keep alive.
    vision::install_fallback_hook(
        [weak = std::weak_ptr<Application>(app)](const json::Value& record) {
            if (const std::shared_ptr<Application> held = weak.lock())
                start_detector_report(*held, record);
        });
    // 18: the engine, stopped, with its automations registered; its taps go through the one input
    // coordinator.
    engine::EngineServices engine_services{
        .app = app->events_ptr(),
        .db = *database,
        .clock = app->clock,
        .thread_body = engine::runtime::engine_thread_main,
        .thread_starter = common::default_thread_starter(),
        .health = common::shared_health_sink(),
    };
    app->services.engine = engine::share_engine(engine::build_engine(
        std::move(engine_services), resources::YamlValue(config),
        production_registry(app->clock, std::make_shared<automations::CoordinatorInputPort>(
                                            adb::input_coordinator()))));
    // 19: the engine comes back when the user left it running.
    spawn_engine_auto_resume(*database, app->services.engine);

    // 20-21.
    log->info("Corvane {} started", app_version);
    if (const char* webkit = std::getenv("CORVANE_WEBKIT");
        webkit != nullptr && common::is_valid_utf8(webkit)) {
        log->info("WebKitGTK: {}", webkit);
    }
    return {};
}

void fatal_startup_error(Application& app, const std::string& title, const std::string& message) {
    common::logger(log_target)->error("{}: {}", title, message);
    app.shutdown_started.store(true);
    try {
        app.window().hide();
    } catch (const std::exception&) {
        // A window that cannot be hidden must not keep the dialog from showing.
    }
    app.dialogs().show_error_message(title, message,
                                     [window = app.window_ptr()] { window->request_exit(1); });
}

}  // namespace corvane::lib
