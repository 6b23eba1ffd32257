#include "support/shell/test_dispatcher.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>

#include "app_context/permissions.hpp"
#include "common/thread_name.hpp"
#include "json/value.hpp"

namespace corvane::shell_test {
namespace {

std::int64_t int_arg(const nlohmann::json& args, const char* key, std::int64_t fallback) {
    auto it = args.find(key);
    if (it == args.end() || !it->is_number_integer())
        return fallback;
    return it->get<std::int64_t>();
}

// A worker can carry the dispatcher's last reference and end it, detached, while the test's main
// thread returns: the process's end waits here for every worker, since static destruction beside a
// running worker crashes. Made at the first worker, after what the workers use, so ended before it.
class RunningWorkers {
public:
    void enter() {
        std::lock_guard lock(mutex_);
        ++count_;
    }
    void leave() {
        std::lock_guard lock(mutex_);
        if (--count_ == 0)
            ended_.notify_all();
    }
    ~RunningWorkers() {
        std::unique_lock lock(mutex_);
        ended_.wait(lock, [this] { return count_ == 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable ended_;
    int count_ = 0;
};

RunningWorkers& running_workers() {
    static RunningWorkers workers;
    return workers;
}

}  // namespace

TestDispatcher::TestDispatcher() = default;

TestDispatcher::~TestDispatcher() {
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(mutex_);
        workers.swap(workers_);
    }
    // A reply can carry the last reference here, so this can run on one of the workers: that one
    // is ending anyway and cannot join itself.
    for (auto& worker : workers) {
        if (worker.get_id() == std::this_thread::get_id())
            worker.detach();
        else
            worker.join();
    }
}

void TestDispatcher::set_event_sink(std::shared_ptr<platform::AppEventSink> sink) {
    std::lock_guard lock(mutex_);
    sink_ = std::move(sink);
}

void TestDispatcher::set_drop_hook(std::function<void()> drop) {
    std::lock_guard lock(mutex_);
    drop_ = std::move(drop);
}

void TestDispatcher::set_block_hook(std::function<void(int)> block) {
    std::lock_guard lock(mutex_);
    block_ = std::move(block);
}

std::vector<std::string> TestDispatcher::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::vector<std::string> TestDispatcher::dispatch_threads() const {
    std::lock_guard lock(mutex_);
    return threads_;
}

std::vector<bool> TestDispatcher::channel_send_results() const {
    std::lock_guard lock(mutex_);
    return send_results_;
}

void TestDispatcher::decline(std::vector<std::string> names) {
    std::lock_guard lock(mutex_);
    declined_ = std::move(names);
}

void TestDispatcher::on_worker(std::function<void()> body) {
    auto& running = running_workers();
    running.enter();
    std::lock_guard lock(mutex_);
    workers_.emplace_back([&running, body = std::move(body)]() mutable {
        body();
        // The reply and what it holds (perhaps this dispatcher) end here, before the worker counts
        // as ended.
        body = nullptr;
        running.leave();
    });
}

bool TestDispatcher::dispatch(platform::CommandCall call) {
    {
        std::lock_guard lock(mutex_);
        calls_.push_back(call.name);
        threads_.push_back(common::current_thread_name());
        if (std::find(declined_.begin(), declined_.end(), call.name) != declined_.end())
            return false;
    }
    const auto& program = app_context::program_commands();
    const std::string name = call.name;
    if (std::find(program.begin(), program.end(), name) != program.end()) {
        on_worker([reply = call.reply, name] { reply.resolve({{"command", name}}); });
        return true;
    }
    if (name == "echo") {
        // The arguments move into the reply: a copy kept by the worker would outlive the reply, and
        // the server reads the next call once the reply is made, so a large call's arguments would
        // be held twice (the memory test bounds what the server holds, not this double).
        on_worker([reply = call.reply, args = std::move(call.args)]() mutable {
            reply.resolve(std::move(args));
        });
    } else if (name == "reject") {
        std::string message = call.args.value("message", std::string("rejected"));
        on_worker([reply = call.reply, message] { reply.reject(message); });
    } else if (name == "slow") {
        auto ms = int_arg(call.args, "ms", 0);
        nlohmann::json value = call.args.contains("value") ? call.args["value"] : nlohmann::json();
        on_worker([reply = call.reply, ms, value] {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            reply.resolve(value);
        });
    } else if (name == "emit") {
        auto count = int_arg(call.args, "count", 1);
        std::string event = call.args.value("event", std::string("engine-event"));
        std::shared_ptr<platform::AppEventSink> sink;
        {
            std::lock_guard lock(mutex_);
            sink = sink_;
        }
        on_worker([reply = call.reply, count, event, sink] {
            for (std::int64_t i = 0; i < count && sink; ++i)
                (void)sink->emit(event, {{"n", i}});
            reply.resolve(count);
        });
    } else if (name == "channel_burst") {
        auto channel = call.channel("onEvent");
        if (!channel) {
            call.reply.reject("channel_burst needs the channel onEvent");
            return true;
        }
        auto count = int_arg(call.args, "count", 10);
        auto binary_size = static_cast<std::size_t>(int_arg(call.args, "binary_size", 16));
        const bool until_closed = call.args.value("until_closed", false);
        on_worker([this, reply = call.reply, channel, count, binary_size, until_closed] {
            reply.resolve({{"count", count}});
            std::vector<bool> results;
            results.reserve(static_cast<std::size_t>(count));
            for (std::int64_t i = 0; i < count; ++i) {
                common::Result<void> sent;
                if (i % 3 == 2) {
                    std::vector<std::uint8_t> bytes(4 + binary_size,
                                                    static_cast<std::uint8_t>(i & 0xFF));
                    for (int b = 0; b < 4; ++b)
                        bytes[b] = static_cast<std::uint8_t>(i >> (24 - 8 * b));
                    sent = channel->send_binary(bytes);
                } else {
                    sent = channel->send_json_text(json::to_compact_text({{"seq", i}}));
                }
                results.push_back(sent.has_value());
                if (!sent && until_closed)
                    break;
            }
            std::lock_guard lock(mutex_);
            send_results_.insert(send_results_.end(), results.begin(), results.end());
        });
    } else if (name == "drop_reply") {
        // The call's last copy of the reply goes here, unanswered.
    } else if (name == "drop_connection") {
        std::function<void()> drop;
        {
            std::lock_guard lock(mutex_);
            drop = drop_;
        }
        on_worker([reply = call.reply, drop] {
            if (drop)
                drop();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            reply.resolve(nullptr);
        });
    } else if (name == "block_ui") {
        auto ms = static_cast<int>(int_arg(call.args, "ms", 0));
        std::function<void(int)> block;
        {
            std::lock_guard lock(mutex_);
            block = block_;
        }
        on_worker([reply = call.reply, block, ms] {
            if (block)
                block(ms);
            reply.resolve(nullptr);
        });
    } else {
        return false;
    }
    return true;
}

}  // namespace corvane::shell_test
