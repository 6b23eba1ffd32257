// The weekly period query's common paths allocate nothing: a counting global operator new in this
// test binary of its own counts what the calling thread allocates inside each path.

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>

#include <gtest/gtest.h>

#include "automations/claims/weekly_period.hpp"
#include "http/clients.hpp"
#include "http/testing.hpp"
#include "support/automations/holding_starter.hpp"
#include "support/local_http_server.hpp"

// g++ 12 takes the free() inside these replacements for a mismatch with the operator new they
// replace; they are the matching pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

thread_local bool counting = false;
thread_local std::size_t allocations = 0;

}  // namespace

void* operator new(std::size_t size) {
    if (counting)
        ++allocations;
    if (void* memory = std::malloc(size == 0 ? 1 : size))
        return memory;
    throw std::bad_alloc();
}
void operator delete(void* memory) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}

namespace corvane::automations {
namespace {

using namespace std::chrono_literals;

// The allocations of one call on this thread.
template <class Call>
std::size_t allocations_of(Call&& call) {
    allocations = 0;
    counting = true;
    call();
    counting = false;
    return allocations;
}

TEST(WeeklyPeriodAllocations, FreshInFlightAndTooSoonAllocateNothing) {
    test::LocalHttpServer server;
    server.answer(test::ok_answer(R"({"data":{"weekId":2901}})"));
    auto clock = std::make_shared<common::FakeClock>();
    clock->set_auto_advance(false);
    test::HoldingStarter starter;
    WeeklyPeriodCache cache(clock, starter.starter(),
                            WeeklyFetch{server.url("/thetower/api/get-free-gift/"), [] {
                                            return http::testing::client_for_test(
                                                http::weekly_metadata_client_settings(), true);
                                        }});

    ASSERT_EQ(cache.refresh(), std::nullopt);  // starts the fetch (allocates)
    std::optional<std::int64_t> answer = 1;
    EXPECT_EQ(allocations_of([&] { answer = cache.refresh(); }), 0u) << "in flight";
    EXPECT_EQ(answer, std::nullopt);

    ASSERT_TRUE(starter.run_next());
    EXPECT_EQ(allocations_of([&] { answer = cache.refresh(); }), 0u) << "fresh";
    EXPECT_EQ(answer, 2901);

    test::HttpAnswer failing;
    failing.status = 500;
    failing.reason = "Internal Server Error";
    server.answer(failing);
    clock->advance(60s);
    ASSERT_EQ(cache.refresh(), std::nullopt);  // stale: the second fetch starts
    ASSERT_TRUE(starter.run_next());           // and fails
    clock->advance(1s);
    EXPECT_EQ(allocations_of([&] { answer = cache.refresh(); }), 0u) << "too soon";
    EXPECT_EQ(answer, std::nullopt);
    EXPECT_EQ(starter.started(), 2u);
}

}  // namespace
}  // namespace corvane::automations
