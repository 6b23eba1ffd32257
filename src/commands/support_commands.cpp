/*
 * Registers four command rows whose lambdas gather what the health and support_reports functions
 * need from the application and return their results unchanged. The three report commands meet in
 * the shared reports service: preparing receives it with the parsed request, while sending and
 * saving receive it with a draftId that names the draft.
 */
#include "commands/support_commands.hpp"

#include <string>
#include <variant>

#include "common/atomic_file.hpp"
#include "health/stored_days.hpp"
#include "lib/application.hpp"
#include "lib/file_logger.hpp"
#include "resources/resource_paths.hpp"
#include "support_reports/drafts.hpp"
#include "support_reports/report_records.hpp"
#include "support_reports/saved_report.hpp"
#include "support_reports/upload.hpp"

namespace corvane::commands {

void attach_support_commands(std::vector<CommandRow>& table) {
    attach(table, "health_preview", [](const CommandInput& input) -> common::Result<json::Value> {
        const lib::AppServices& services = input.app->services;
        // registered() in task_frame.cpp has no case for the health service, so this body tests
        // the pointer itself before dereferencing it, and words the failure as fetch_services
        // does.
        if (!services.health)
            return common::fail(
                std::string("service `health` is not registered for command `health_preview`"));
        return health::health_preview_body(*services.health, *services.db);
    });
    attach(table, "prepare_support_report",
           [](const CommandInput& input) -> common::Result<json::Value> {
               // The parser takes an argument object and the key to read from it, so the value is
               // wrapped again under "input".
               json::Value args = json::Value::object();
               args["input"] = json::clone_json_value(input.args.value("input"));
               auto parsed =
                   support_reports::parse_report_input("prepare_support_report", "input", args);
               // The variant holds either a rejection as a JSON string or the parsed request.
               // Returning here is what lets the std::get further down succeed, since it throws
               // std::bad_variant_access on the wrong alternative.
               if (auto* rejected = std::get_if<json::Value>(&parsed))
                   return common::fail(rejected->get<std::string>());
               const lib::AppServices& services = input.app->services;
               const support_reports::PrepareSources sources = support_reports::program_sources(
                   services.db, services.engine, services.health, lib::log_file_path(),
                   resources::config_path(), input.app->clock);
               return support_reports::prepare_support_report_draft(
                   std::get<support_reports::ReportInput>(parsed), sources, *services.reports);
           });
    attach(table, "send_support_report",
           [](const CommandInput& input) -> common::Result<json::Value> {
               const lib::AppServices& services = input.app->services;
               return support_reports::send_support_report_draft(
                   input.args.text("draftId"), *services.reports, *input.app->clock,
                   services.service_api_base);
           },
           {ArgumentKind::text});
    attach(table, "save_support_report",
           [](const CommandInput& input) -> common::Result<json::Value> {
               // The file writer is handed over as a function, so the saved report goes through
               // the temporary file and rename of write_file_replacing.
               return support_reports::save_support_report_draft(
                   input.args.text("draftId"), *input.app->services.reports, input.app->dialogs(),
                   common::write_file_replacing);
           },
           {ArgumentKind::text});
}

}  // namespace corvane::commands
