#pragma once
// A database file in a fresh folder, opened with a fake wall clock, for the store's tests.

#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "common/clock.hpp"
#include "db/database.hpp"
#include "support/temp_dir.hpp"

namespace corvane::db::testing {

// 2026-08-26T09:15:02.481Z, the instant most tests run at.
inline common::WallTime reference_instant() {
    using namespace std::chrono;
    return sys_days{year{2026} / 8 / 26} + hours{9} + minutes{15} + seconds{2} + milliseconds{481};
}

class StoreFixture {
public:
    StoreFixture()
        : clock(std::make_shared<common::FakeClock>(common::MonoTime{}, reference_instant())),
          file(dir / "data" / "vantor.db") {}

    // Opens `file` (again); throws with the error text when it fails.
    std::shared_ptr<Database> open() {
        auto opened = open_database(file, clock);
        if (!opened)
            throw std::runtime_error("open_database failed: " + opened.error());
        return *opened;
    }

    test::TempDir dir;
    std::shared_ptr<common::FakeClock> clock;
    std::filesystem::path file;
};

}  // namespace corvane::db::testing
