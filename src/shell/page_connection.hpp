#pragma once
// One page's WebSocket after a granted upgrade. Reads run on "ipc-io"; every frame read goes to the
// delivery thread untouched, with a charge that counts it as a call in flight until its reply was
// made (or, for other frames, until it was delivered); sends from any thread are queued here and
// written by "ipc-io" (started through the IoWaker), packed into full TCP segments while more
// wait. The socket is not read while kMaxCallsInFlight calls are in flight or their frames and the
// replies waiting to be written reach kMaxCallBytesInFlight. Past kMaxQueuedBytes waiting, the
// connection closes.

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
    // A call's reply: it counts toward the bound on reading until it was written.
    bool send_reply(std::shared_ptr<const std::string> frame);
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
        bool reply = false;
    };
    class CallCharge;

    // Counts a frame just read as a call in flight until the charge is dropped.
    std::shared_ptr<void> take_call(std::uint64_t bytes);
    void finish_call(std::uint64_t bytes);
    // Whether the bound on reading is reached; mutex_ held.
    bool reading_full_locked() const;
    // After a call finished or a reply was written: when reading had stopped for the bound and
    // there is room now, the reference the pause held (mutex_ held; the caller then hands it to
    // resume_reading), else null.
    std::shared_ptr<PageConnection> take_resume_locked();
    void resume_reading(std::shared_ptr<PageConnection> self);
    // Drops every frame that waits behind the one being written; mutex_ held.
    void drop_waiting_locked();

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
    std::uint64_t queued_reply_bytes_ = 0;
    std::size_t calls_in_flight_ = 0;
    std::uint64_t call_bytes_in_flight_ = 0;
    // Set while the socket is not read for the bound: with no read pending, this keeps the
    // connection alive until reading starts again or it closes.
    std::shared_ptr<PageConnection> paused_self_;
    bool writing_ = false;
    bool closing_ = false;
    bool close_sent_ = false;
    std::optional<boost::beast::websocket::close_code> close_code_;
    std::set<std::string, std::less<>> listened_;
};

}  // namespace corvane::shell
