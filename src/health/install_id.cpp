/*
 * Hands out one stored random text, making and saving it on first need, with the lookup and the
 * save under a single lock.
 */
#include "health/install_id.hpp"

#include <mutex>

#include "db/settings.hpp"
#include "json/value.hpp"

namespace corvane::health {
namespace {

constexpr std::string_view kInstallIdKey = "health_install_id";

// The function-local static is built on the first call, even when threads race for it.
std::mutex& install_id_mutex() {
    static std::mutex mutex;
    return mutex;
}

}  // namespace

std::string health_install_id(db::Database& database, const common::RandomByteSource& source) {
    std::lock_guard held(install_id_mutex());
    if (auto stored = db::get_setting(database, kInstallIdKey); stored && *stored) {
        if ((*stored)->is_string())
            return (*stored)->get<std::string>();
    }
    auto made = common::new_uuid_v4(source);
    if (!made)
        return {};
    (void)db::set_setting(database, kInstallIdKey, json::json_string_from_string(*made));
    return std::move(*made);
}

}  // namespace corvane::health
