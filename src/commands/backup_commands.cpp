/*
 * Connects the backup commands to the store, the native dialogs and the game profile. The page
 * variants hand the backup object straight to or from the database, while the file variants ask
 * for a path first and answer with its name and location. Failures travel as failed Results, but a
 * dismissed dialog is an ordinary reply. After a successful import the profile is reset, since the
 * store may now name another device.
 */
#include "commands/backup_commands.hpp"

#include <string>
#include <utility>

#include "commands/backup_file.hpp"
#include "common/time_format.hpp"
#include "db/backup.hpp"
#include "game_profile/service.hpp"
#include "lib/application.hpp"

namespace corvane::commands {

namespace {

const std::vector<platform::FileFilter> kBackupFilters = {{"JSON Backup", {"json"}}};

// Lets the page tell a dismissed dialog from an error; nothing has been written or imported at
// this point.
json::Value cancelled() {
    return json::Value{{"cancelled", true}, {"ok", false}};
}

// The store is read (and its text made) before the dialog, so the file holds the store as it was
// when the command began.
common::Result<json::Value> export_to_file(lib::Application& app) {
    db::Database& database = *app.services.db;
    auto text = make_backup_text(database);
    if (!text)
        return common::fail(std::move(text).error());
    // The day is in UTC and comes from the database's own clock. The name also serves as the
    // reply's filename if the chosen path has no final component.
    const std::string proposed =
        "corvane_backup_" + common::format_utc_day(database.clock()->now_wall()) + ".json";
    auto chosen = app.dialogs().save({"Export Database Backup", kBackupFilters, proposed});
    if (!chosen)
        return common::fail(std::move(chosen).error());
    if (chosen->is_dismissed())
        return cancelled();
    // The path is read only after the dismissal test, as a dismissed dialog has none to give.
    const auto& path = *chosen->path;
    if (auto written = write_backup_file(path, *text); !written)
        return common::fail(std::move(written).error());
    return json::Value{{"filename", final_component_text(path, proposed)},
                       {"ok", true},
                       {"path", path_text(path)}};
}

common::Result<json::Value> import_from_file(lib::Application& app) {
    auto chosen = app.dialogs().open_file({"Import Database Backup", kBackupFilters});
    if (!chosen)
        return common::fail(std::move(chosen).error());
    if (chosen->is_dismissed())
        return cancelled();
    const auto& path = *chosen->path;
    // This call resets the profile itself on success, so no reset follows here, unlike in
    // import_database.
    auto imported = import_backup_file(path, *app.services.db, *app.services.profiles);
    if (!imported)
        return imported;
    // A counter the import did not report becomes null, so the reply has the same keys either way.
    const auto count = [&](const char* key) {
        const auto found = imported->find(key);
        return found != imported->end() ? *found : json::Value(nullptr);
    };
    return json::Value{{"claims_imported", count("claims_imported")},
                       {"filename", final_component_text(path, "backup.json")},
                       {"ok", true},
                       {"path", path_text(path)},
                       {"settings_imported", count("settings_imported")}};
}

}  // namespace

// The bodies capture nothing and take the application from their input at each call, so they can
// outlive this function.
void attach_backup_commands(const std::function<void(std::string_view, CommandBody)>& attach) {
    attach("export_database", [](const CommandInput& input) {
        return db::export_database_json(*input.app->services.db);
    });
    attach("import_database", [](const CommandInput& input) {
        auto imported =
            db::import_database_json(*input.app->services.db, input.args.value("payload"));
        // A failed import changed nothing, so the profile is left alone.
        if (imported)
            game_profile::reset_profile_device(*input.app->services.profiles);
        return imported;
    });
    attach("export_database_to_file",
           [](const CommandInput& input) { return export_to_file(*input.app); });
    attach("import_database_from_file",
           [](const CommandInput& input) { return import_from_file(*input.app); });
}

}  // namespace corvane::commands
