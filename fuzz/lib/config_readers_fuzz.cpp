// config.yaml as any text, read by everything that reads it after the parse at start-up: the log
// level, the first values of the settings (into a fresh in-memory store) and the main loop's
// settings read back from that store. Each reads or falls back to its default; the loop's poll
// interval always lies within its clamp.

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include <yaml-cpp/yaml.h>

#include "common/clock.hpp"
#include "db/database.hpp"
#include "engine/runtime/settings.hpp"
#include "lib/log_level.hpp"
#include "lib/seed_settings.hpp"

namespace {

corvane::db::Database& store() {
    static std::shared_ptr<corvane::db::Database> database = [] {
        auto opened = corvane::db::open_database("file:fuzz-config?mode=memory",
                                                 std::make_shared<corvane::common::FakeClock>());
        if (!opened)
            std::abort();
        return *opened;
    }();
    return *database;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    corvane::resources::ConfigMap config;
    try {
        config = YAML::Load(std::string(reinterpret_cast<const char*>(data), size));
    } catch (const YAML::Exception&) {
        return 0;  // load_config gives null for a document that is not YAML
    }
    (void)corvane::lib::log_level_from_config(config);
    auto& database = store();
    (void)database.run_holding_lock([](sqlite3* connection) {
        sqlite3_exec(connection, "DELETE FROM settings", nullptr, nullptr, nullptr);
    });
    corvane::lib::seed_settings(database, config);
    const auto loop = corvane::engine::runtime::read_loop_settings(database);
    if (!(loop.poll_interval >= 0.1 && loop.poll_interval <= 30.0))
        std::abort();
    return 0;
}
