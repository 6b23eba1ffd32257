#pragma once
// An unbounded first-in first-out channel with one sending and one receiving side, for the OCR
// client and its pipe threads. Sending never blocks and fails only once the receiver is released
// (the item comes back); releasing the receiver discards what is queued; after the sender is
// released the receiver still gets every queued item and only then learns the channel is closed.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>

namespace corvane::ocr_helper {

namespace channel_detail {
template <class T>
struct State {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<T> items;
    bool sender_alive = true;
    bool receiver_alive = true;
};
}  // namespace channel_detail

template <class T>
class Sender {
public:
    Sender() = default;
    explicit Sender(std::shared_ptr<channel_detail::State<T>> state) : state_(std::move(state)) {}
    Sender(Sender&&) noexcept = default;
    Sender& operator=(Sender&& other) noexcept {
        if (this != &other) {
            release();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    ~Sender() { release(); }

    // Queues `item`; when the receiver is gone the item is handed back.
    std::optional<T> send(T item) {
        if (!state_)
            return item;
        {
            std::lock_guard lock(state_->mutex);
            if (!state_->receiver_alive)
                return item;
            state_->items.push_back(std::move(item));
        }
        state_->ready.notify_one();
        return std::nullopt;
    }

    void release() {
        if (!state_)
            return;
        {
            std::lock_guard lock(state_->mutex);
            state_->sender_alive = false;
        }
        state_->ready.notify_all();
        state_.reset();
    }

private:
    std::shared_ptr<channel_detail::State<T>> state_;
};

struct ChannelClosed {};
struct ChannelTimedOut {};

template <class T>
class Receiver {
public:
    using Received = std::variant<T, ChannelClosed, ChannelTimedOut>;

    Receiver() = default;
    explicit Receiver(std::shared_ptr<channel_detail::State<T>> state) : state_(std::move(state)) {}
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept {
        if (this != &other) {
            release();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    ~Receiver() { release(); }

    // The next item, waiting without a limit; closed once the sender is gone and nothing is left.
    Received receive() { return receive_until(std::nullopt); }

    // The same, waiting at most until `deadline` (none: no limit).
    Received receive_until(std::optional<std::chrono::steady_clock::time_point> deadline) {
        if (!state_)
            return ChannelClosed{};
        std::unique_lock lock(state_->mutex);
        auto ready = [&] { return !state_->items.empty() || !state_->sender_alive; };
        if (deadline) {
            if (!state_->ready.wait_until(lock, *deadline, ready))
                return ChannelTimedOut{};
        } else {
            state_->ready.wait(lock, ready);
        }
        if (state_->items.empty())
            return ChannelClosed{};
        T item = std::move(state_->items.front());
        state_->items.pop_front();
        return item;
    }

    void release() {
        if (!state_)
            return;
        std::deque<T> discarded;
        {
            std::lock_guard lock(state_->mutex);
            state_->receiver_alive = false;
            discarded.swap(state_->items);
        }
        state_.reset();
    }

private:
    std::shared_ptr<channel_detail::State<T>> state_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
    auto state = std::make_shared<channel_detail::State<T>>();
    return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace corvane::ocr_helper
