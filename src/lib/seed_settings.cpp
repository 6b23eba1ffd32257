#include "lib/seed_settings.hpp"

#include <cstdlib>
#include <optional>
#include <string_view>

#include "common/log.hpp"
#include "common/unicode.hpp"
#include "db/setting_rules.hpp"
#include "db/settings.hpp"
#include "json/value.hpp"
#include "resources/yaml_view.hpp"

namespace corvane::lib {

namespace {

// config.yaml's value for the four keys it may start, unchecked beyond its kind (the readers of
// these settings bound them); none to keep the built-in value.
std::optional<json::Value> configured_first_value(std::string_view key,
                                                  const resources::YamlValue& config) {
    if (key == "adb_device") {
        // An empty ADB_DEVICE counts as set; one that is not Unicode does not.
        if (const char* env = std::getenv("ADB_DEVICE");
            env != nullptr && common::is_valid_utf8(env)) {
            return json::json_string_from_str(env);
        }
        if (const auto text = config.get(key).as_text())
            return json::json_string_from_str(*text);
        return std::nullopt;
    }
    if (key == "poll_interval") {
        // Written as a float; a non-finite one becomes null.
        if (const auto number = config.get(key).as_number())
            return json::json_double(*number);
        return std::nullopt;
    }
    if (key == "click_jitter_px") {
        if (const auto number = config.get(key).as_i64())
            return json::json_signed(*number);
        return std::nullopt;
    }
    if (key == "log_level") {
        if (const auto text = config.get(key).as_text())
            return json::json_string_from_str(*text);
    }
    return std::nullopt;
}

}  // namespace

void seed_settings(db::Database& database, const resources::ConfigMap& config) {
    const auto log = common::logger("app_lib");
    const resources::YamlValue document(config);
    for (const auto& rule : db::setting_rules()) {
        auto value = db::seeded_value(rule);
        if (!value)
            continue;
        const auto stored = db::get_setting(database, rule.key);
        if (!stored) {
            log->error("Could not seed settings: {}", stored.error());
            return;
        }
        if (stored->has_value())
            continue;
        if (auto first = configured_first_value(rule.key, document))
            value = std::move(first);
        if (auto written = db::set_setting(database, rule.key, *value); !written) {
            log->error("Could not seed settings: {}", written.error());
            return;
        }
    }
}

}  // namespace corvane::lib
