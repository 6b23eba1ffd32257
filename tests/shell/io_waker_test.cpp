#include "shell/io_waker.hpp"

#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace corvane::shell {
namespace {

using namespace std::chrono_literals;

// Tasks posted from several threads, in bursts and one by one with the io thread asleep in
// between, all run on the io thread, each thread's in its order. A signal lost between two waits
// leaves a task unrun and the wait below times out.
TEST(IoWakerTest, EveryPostedTaskRunsOnTheIoThreadInEachPostersOrder) {
    constexpr int kPosters = 4;
    constexpr int kTasks = 2000;
    boost::asio::io_context io;
    auto work = boost::asio::make_work_guard(io);
    auto waker = IoWaker::open(io);
    ASSERT_TRUE(waker) << waker.error();
    (*waker)->start();
    std::thread io_thread([&] { io.run(); });

    std::vector<std::vector<int>> seen(kPosters);  // touched only on the io thread
    std::promise<void> all_ran;
    int ran = 0;
    bool on_io_thread = true;
    std::vector<std::thread> posters;
    for (int p = 0; p < kPosters; ++p)
        posters.emplace_back([&, p] {
            for (int i = 0; i < kTasks; ++i) {
                (*waker)->post([&, p, i] {
                    on_io_thread = on_io_thread && std::this_thread::get_id() == io_thread.get_id();
                    seen[p].push_back(i);
                    if (++ran == kPosters * kTasks)
                        all_ran.set_value();
                });
                if (i % 100 == 0)
                    std::this_thread::sleep_for(1ms);  // lets the io thread fall asleep
            }
        });
    for (auto& poster : posters)
        poster.join();
    const bool done = all_ran.get_future().wait_for(10s) == std::future_status::ready;
    work.reset();
    io.stop();
    io_thread.join();
    (*waker)->close();
    ASSERT_TRUE(done) << ran << " of " << kPosters * kTasks << " tasks ran";
    EXPECT_TRUE(on_io_thread);
    for (int p = 0; p < kPosters; ++p) {
        ASSERT_EQ(seen[p].size(), static_cast<std::size_t>(kTasks)) << p;
        for (int i = 0; i < kTasks; ++i)
            ASSERT_EQ(seen[p][i], i) << p;
    }
}

}  // namespace
}  // namespace corvane::shell
