#pragma once
// One page's WebSocket after a granted upgrade. Reads run on "ipc-io"; every frame read goes to the
// delivery thread untouched; sends from any thread are queued here and written by "ipc-io" (started
// through the IoWaker), packed into full TCP segments while more wait. Past kMaxQueuedBytes
// waiting, the connection closes.

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include "platform/shell_channels.hpp"

namespace corvane::shell {

class CallDelivery;
class EventHub;
class IoWaker;

class PageConnection : public std::enable_shared_from_this<PageConnection> {
public:
    using Socket = boost::beast::websocket::stream<boost::beast::tcp_stream>;

    PageConnection(Socket socket, std::uint64_t number, std::shared_ptr<CallDelivery> delivery,
                   std::shared_ptr<EventHub> hub, std::shared_ptr<IoWaker> waker);
    ~PageConnection();

    // Starts reading (on "ipc-io").
    void run();

    std::uint64_t number() const { return number_; }
    bool is_open() const { return open_.load(); }

    // Queue one frame to the page; false when the connection is closed (or just closed by it).
    bool send_text(std::shared_ptr<const std::string> frame);
    bool send_binary(std::string frame);

    // Closes with 1008 (a frame outside the protocol) or 1001 (going away); from any thread.
    void close_for_policy();
    void close_going_away();

    // The channels the page's calls on this connection name, one object per id.
    std::shared_ptr<platform::ChannelSource> channels() const { return channels_; }

    // Event names this connection listens to; touched by the delivery thread and the hub.
    bool add_listened(const std::string& event);
    bool remove_listened(const std::string& event);
    bool listens_to(const std::string& event) const;

private:
    struct Outgoing {
        std::shared_ptr<const std::string> bytes;
        bool binary = false;
    };

    bool enqueue(Outgoing message);
    void write_next();
    void read_next();
    void close_with(boost::beast::websocket::close_code code);
    void mark_closed();

    Socket socket_;
    const std::uint64_t number_;
    std::shared_ptr<CallDelivery> delivery_;
    std::shared_ptr<EventHub> hub_;
    std::shared_ptr<IoWaker> waker_;  // starts writes from other threads on "ipc-io"
    std::shared_ptr<platform::ChannelSource> channels_;
    boost::beast::flat_buffer read_buffer_;
    bool corked_ = false;  // TCP_CORK set while frames wait; touched on "ipc-io" only

    std::atomic<bool> open_{true};
    mutable std::mutex mutex_;  // guards the fields below
    std::deque<Outgoing> queue_;
    std::uint64_t queued_bytes_ = 0;
    bool writing_ = false;
    bool closing_ = false;
    bool close_sent_ = false;
    std::optional<boost::beast::websocket::close_code> close_code_;
    std::set<std::string, std::less<>> listened_;
};

}  // namespace corvane::shell
