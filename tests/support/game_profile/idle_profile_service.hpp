#pragma once
// A game profile service whose worker thread ends at once without running the loop: it stays
// "refreshing", its resets show in its state, and it never calls adb. For the tests of the
// commands that read or reset the service.

#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "common/result.hpp"
#include "common/thread_starter.hpp"
#include "db/database.hpp"
#include "game_profile/service.hpp"

namespace corvane::test {

// The service over `database` with its cache under `data_dir`/game-profiles.
inline std::shared_ptr<game_profile::GameProfileService> idle_profile_service(
    std::shared_ptr<db::Database> database, const std::filesystem::path& data_dir) {
    game_profile::ProfileWorkerParts parts;
    parts.starter = [](std::function<void()>) -> common::Result<std::thread> {
        return std::thread([] {});
    };
    return game_profile::start_profile_worker(std::move(database), data_dir, std::move(parts));
}

}  // namespace corvane::test
