/*
 * Checks that a thread keeps its full name for the logs while the system gets a shortened one.
 */
#include "common/thread_name.hpp"

#include <pthread.h>

#include <thread>

#include <gtest/gtest.h>

namespace corvane::common {
namespace {

TEST(ThreadName, OsNameCutTo15BytesLogsKeepFullName) {
    std::string os_name, full;
    // The name belongs to the thread that sets it, so a worker both sets and reads it, and the
    // test thread is left alone.
    std::thread worker([&] {
        set_current_thread_name("workshop-recognition");
        char buffer[32] = {};
        pthread_getname_np(pthread_self(), buffer, sizeof buffer);
        os_name = buffer;
        full = current_thread_name();
    });
    worker.join();
    // Linux holds 15 bytes and a terminating zero, so this 20-byte name loses its last five.
    EXPECT_EQ(os_name, "workshop-recogn");
    EXPECT_EQ(full, "workshop-recognition");
}

TEST(ThreadName, CutNeverSplitsACharacter) {
    EXPECT_EQ(os_thread_name("engine"), "engine");
    EXPECT_EQ(os_thread_name("exactly15bytes!"), "exactly15bytes!");
    // 14 ASCII bytes, then a two-byte character that would straddle the limit.
    EXPECT_EQ(os_thread_name("abcdefghijklmn\xC3\xA9z"), "abcdefghijklmn");
    EXPECT_EQ(os_thread_name(""), "");
}

TEST(ThreadName, UnnamedThreadHasEmptyName) {
    std::string full = "x";
    std::thread worker([&] { full = current_thread_name(); });
    worker.join();
    EXPECT_EQ(full, "");
}

}  // namespace
}  // namespace corvane::common
