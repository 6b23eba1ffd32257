/*
 * Runs one page's WebSocket as two loops on the io thread, one reading and one writing, each with
 * at most one operation pending. Frames read are counted and pushed to delivery; frames to send
 * wait in a queue under mutex_ that other threads may fill. The loops meet in the counts: finished
 * calls and written replies make room, which restarts a paused read. Handlers hold a shared_ptr to
 * the connection, so it outlives its pending operations, while channels and charges hold weak
 * ones.
 */
#include "shell/page_connection.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <fmt/format.h>

#include "common/log.hpp"
#include "shell/call_delivery.hpp"
#include "shell/event_hub.hpp"
#include "shell/io_waker.hpp"
#include "shell/ipc_server.hpp"
#include "shell/ipc_wire.hpp"

namespace corvane::shell {
namespace {

namespace beast = boost::beast;
namespace websocket = beast::websocket;

// The read buffer keeps its room after a frame up to this size; a larger frame's is given back.
constexpr std::size_t kKeptReadBufferBytes = 1 << 20;

// A channel the page named in a call; it sends through the connection while that lives.
class PageChannel : public platform::MessageChannel {
public:
    PageChannel(std::shared_ptr<EventHub> hub, std::weak_ptr<PageConnection> connection,
                std::uint32_t id)
        : hub_(std::move(hub)), connection_(std::move(connection)), id_(id) {}

    std::uint32_t id() const override { return id_; }

    bool is_open() const override {
        // The hub's use is taken before the connection is locked and, as locals die in reverse
        // order, given up after it. If this was the last reference, the connection's destructor
        // still runs within that use.
        auto in_use = hub_->use();
        auto connection = in_use ? connection_.lock() : nullptr;
        return connection && connection->is_open();
    }

    // Success means the frame was queued, not that the page has it: a close can still drop it from
    // the queue.
    common::Result<void> send_json_text(std::string_view compact_json) override {
        auto in_use = hub_->use();
        auto connection = in_use ? connection_.lock() : nullptr;
        if (!connection || !connection->send_text(std::make_shared<const std::string>(
                               channel_text_frame(id_, compact_json))))
            return common::fail("The page's channel is closed");
        return {};
    }

    common::Result<void> send_binary(std::span<const std::uint8_t> bytes) override {
        auto in_use = hub_->use();
        auto connection = in_use ? connection_.lock() : nullptr;
        if (!connection || !connection->send_binary(channel_binary_frame(id_, bytes)))
            return common::fail("The page's channel is closed");
        return {};
    }

private:
    std::shared_ptr<EventHub> hub_;
    std::weak_ptr<PageConnection> connection_;
    std::uint32_t id_;
};

// Gives calls on one connection the same channel object for the same id, so two calls naming
// channel 7 share one. Entries stay as long as this source does. The connection owns the source,
// so the reference back is weak; a strong one would be a cycle.
class ConnectionChannels : public platform::ChannelSource {
public:
    ConnectionChannels(std::shared_ptr<EventHub> hub, std::weak_ptr<PageConnection> connection)
        : hub_(std::move(hub)), connection_(std::move(connection)) {}

    std::shared_ptr<platform::MessageChannel> channel(std::uint32_t id) override {
        std::lock_guard lock(mutex_);
        auto& slot = channels_[id];
        if (!slot)
            slot = std::make_shared<PageChannel>(hub_, connection_, id);
        return slot;
    }

private:
    std::shared_ptr<EventHub> hub_;
    std::weak_ptr<PageConnection> connection_;
    std::mutex mutex_;
    std::map<std::uint32_t, std::shared_ptr<platform::MessageChannel>> channels_;
};

void set_corked(PageConnection::Socket& socket, bool corked) {
    const int on = corked ? 1 : 0;
    // A failure only loses the packing.
    ::setsockopt(beast::get_lowest_layer(socket).socket().native_handle(), IPPROTO_TCP, TCP_CORK,
                 &on, sizeof on);
}

}  // namespace

// Ties a call's count to a lifetime: take_call raises the counts, and the destructor lowers them
// by the same bytes on whichever thread drops the last reference. If the hub gives no use or the
// connection has gone, the counts are left alone.
class PageConnection::CallCharge {
public:
    CallCharge(std::shared_ptr<EventHub> hub, std::weak_ptr<PageConnection> connection,
               std::uint64_t bytes)
        : hub_(std::move(hub)), connection_(std::move(connection)), bytes_(bytes) {}
    ~CallCharge() {
        auto in_use = hub_->use();
        if (!in_use)
            return;
        if (auto connection = connection_.lock())
            connection->finish_call(bytes_);
    }
    CallCharge(const CallCharge&) = delete;
    CallCharge& operator=(const CallCharge&) = delete;

private:
    std::shared_ptr<EventHub> hub_;
    std::weak_ptr<PageConnection> connection_;
    std::uint64_t bytes_;
};

PageConnection::PageConnection(Socket socket, std::uint64_t number,
                               std::shared_ptr<CallDelivery> delivery,
                               std::shared_ptr<EventHub> hub, std::shared_ptr<IoWaker> waker)
    : socket_(std::move(socket)),
      number_(number),
      delivery_(std::move(delivery)),
      hub_(std::move(hub)),
      waker_(std::move(waker)) {}

PageConnection::~PageConnection() {
    // mark_closed may have removed this connection already, so remove has to accept a pointer it
    // no longer holds.
    hub_->remove(this);
}

// Separate from the constructor because shared_from_this needs a shared_ptr that already owns the
// object. The channels are set before the first read, so a delivered call finds them.
void PageConnection::run() {
    channels_ = std::make_shared<ConnectionChannels>(hub_, weak_from_this());
    hub_->add(shared_from_this());
    read_next();
}

void PageConnection::read_next() {
    socket_.async_read(read_buffer_,
                       [self = shared_from_this()](beast::error_code error, std::size_t) {
                           if (error) {
                               self->mark_closed();
                               return;
                           }
                           // The page sends text only. Returning without another read_next ends
                           // the read loop.
                           if (!self->socket_.got_text()) {
                               self->close_for_policy();
                               return;
                           }
                           auto data = self->read_buffer_.cdata();
                           // Copied out before the buffer is emptied: async_read appends to what
                           // the buffer holds, so a frame left there would run into the next one.
                           std::string frame(static_cast<const char*>(data.data()), data.size());
                           self->read_buffer_.consume(self->read_buffer_.size());
                           // A large frame's room is not kept for the connection's life.
                           if (self->read_buffer_.capacity() > kKeptReadBufferBytes)
                               self->read_buffer_.shrink_to_fit();
                           // Counted before the push, since the delivery thread could finish the
                           // call before push returns.
                           auto charge = self->take_call(frame.size());
                           if (self->is_open())
                               self->delivery_->push(self, std::move(frame), std::move(charge));
                           // On a closed connection the charge was not handed on and is dropped
                           // here. That can reach finish_call, which takes mutex_, so it must
                           // happen before the lock below.
                           charge.reset();
                           {
                               std::lock_guard lock(self->mutex_);
                               // The test and the pause share one lock with finish_call. Otherwise
                               // the last call could finish between them, find nothing paused, and
                               // leave the socket unread.
                               if (self->reading_full_locked()) {
                                   // No read holds the connection now: the pause does.
                                   self->paused_self_ = self;
                                   return;
                               }
                           }
                           self->read_next();
                       });
}

std::shared_ptr<void> PageConnection::take_call(std::uint64_t bytes) {
    {
        std::lock_guard lock(mutex_);
        ++calls_in_flight_;
        call_bytes_in_flight_ += bytes;
    }
    // A shared_ptr<void> made this way still runs the CallCharge destructor, so holders need not
    // know the type.
    return std::make_shared<CallCharge>(hub_, weak_from_this(), bytes);
}

void PageConnection::finish_call(std::uint64_t bytes) {
    std::shared_ptr<PageConnection> resume;
    {
        std::lock_guard lock(mutex_);
        --calls_in_flight_;
        call_bytes_in_flight_ -= bytes;
        resume = take_resume_locked();
    }
    // Done after the lock is released, so the waker is not called with mutex_ held.
    if (resume)
        resume_reading(std::move(resume));
}

// Replies waiting to be written count beside the calls' frames, so a page that keeps calling
// without reading its answers is no longer read. The bounds are tested after a frame was counted,
// so the last one read may carry the total past them.
bool PageConnection::reading_full_locked() const {
    return calls_in_flight_ >= kMaxCallsInFlight ||
           call_bytes_in_flight_ + queued_reply_bytes_ >= kMaxCallBytesInFlight;
}

std::shared_ptr<PageConnection> PageConnection::take_resume_locked() {
    if (!paused_self_ || reading_full_locked())
        return nullptr;
    // The move leaves paused_self_ null, so one caller gets the reference and the pause cannot
    // start two reads at once.
    return std::move(paused_self_);
}

void PageConnection::resume_reading(std::shared_ptr<PageConnection> self) {
    waker_->post([self = std::move(self)] {
        // The connection may have closed between the post and this run; then the reference is just
        // let go.
        if (self->is_open())
            self->read_next();
    });
}

bool PageConnection::send_text(std::shared_ptr<const std::string> frame) {
    return enqueue(Outgoing{std::move(frame), false});
}

bool PageConnection::send_reply(std::shared_ptr<const std::string> frame) {
    return enqueue(Outgoing{std::move(frame), false, true});
}

bool PageConnection::send_binary(std::string frame) {
    return enqueue(Outgoing{std::make_shared<const std::string>(std::move(frame)), true});
}

// Queues the frame and starts the write loop if it is idle. Setting writing_ under the same lock
// as the push keeps two senders from both starting it.
bool PageConnection::enqueue(Outgoing message) {
    const std::uint64_t size = message.bytes->size();
    bool overflow = false;
    bool start = false;
    std::uint64_t waiting = 0;
    {
        std::lock_guard lock(mutex_);
        if (closing_ || !open_.load())
            return false;
        // The new frame is part of the sum, so one frame above the bound closes the connection
        // even when the queue is empty.
        if (queued_bytes_ + size > kMaxQueuedBytes) {
            overflow = true;
            waiting = queued_bytes_ + size;
            // No close_code_ is set here, so write_next stops without sending a close frame.
            closing_ = true;
        } else {
            queued_bytes_ += size;
            if (message.reply)
                queued_reply_bytes_ += size;
            queue_.push_back(std::move(message));
            start = !writing_;
            writing_ = true;
        }
    }
    if (overflow) {
        common::logger("app_lib::shell")
            ->warn("IPC connection closed: {} MiB waiting to be sent", waiting >> 20);
        // The page reads nothing, so a closing handshake would wait behind the queue: cut it.
        waker_->post([self = shared_from_this()] {
            // A read or write still pending then ends with an error, and its handler calls
            // mark_closed.
            beast::error_code ignored;
            beast::get_lowest_layer(self->socket_).socket().close(ignored);
        });
        return false;
    }
    if (start)
        waker_->post([self = shared_from_this()] { self->write_next(); });
    return true;
}

// One step of the write loop. Under the lock it picks the close frame, the next queued frame or
// nothing; a finished write calls it again. Clearing writing_ in the same locked section that
// finds the queue empty means a later enqueue starts the loop anew.
void PageConnection::write_next() {
    std::shared_ptr<const std::string> bytes;
    bool binary = false;
    bool more = false;
    std::optional<websocket::close_code> close;
    {
        std::lock_guard lock(mutex_);
        if (closing_) {
            writing_ = false;
            // close_sent_ keeps the close frame from being sent twice, should this step run again.
            if (close_code_ && !close_sent_) {
                close_sent_ = true;
                close = close_code_;
            }
        } else if (queue_.empty()) {
            writing_ = false;
        } else {
            // The frame stays at the front until it is written, so its bytes keep counting toward
            // the bounds and drop_waiting_locked can spare it.
            bytes = queue_.front().bytes;
            binary = queue_.front().binary;
            more = queue_.size() > 1;
        }
    }
    // While frames wait behind this one, the socket is corked: the kernel packs them into full
    // segments, and the page's side wakes once per segment rather than once per small frame. The
    // last frame is written corked too; the write after it finds the queue empty and uncorks,
    // which sends what is held at once.
    if (more != corked_ && (more || !bytes)) {
        // With three frames queued, the first write corks, the second and third change nothing,
        // and the step that finds the queue empty uncorks. A frame that is alone never corks.
        corked_ = more;
        set_corked(socket_, more);
    }
    if (close) {
        socket_.async_close(
            *close, [self = shared_from_this()](beast::error_code) { self->mark_closed(); });
        return;
    }
    if (!bytes)
        return;
    // The mode belongs to the stream, so it is set before each write; otherwise a text frame after
    // a binary one would go out as binary.
    socket_.binary(binary);
    // The handler captures bytes because the buffer only points at them, and they must live until
    // the write ends.
    socket_.async_write(boost::asio::buffer(*bytes),
                        [self = shared_from_this(), bytes](beast::error_code error, std::size_t) {
                            std::shared_ptr<PageConnection> resume;
                            {
                                std::lock_guard lock(self->mutex_);
                                // Compares pointers, not contents: the counts fall only if this
                                // very frame is still at the front.
                                if (!self->queue_.empty() && self->queue_.front().bytes == bytes) {
                                    self->queued_bytes_ -= bytes->size();
                                    if (self->queue_.front().reply)
                                        self->queued_reply_bytes_ -= bytes->size();
                                    self->queue_.pop_front();
                                    resume = self->take_resume_locked();
                                }
                            }
                            if (resume)
                                self->resume_reading(std::move(resume));
                            // writing_ stays set on this path, and mark_closed sets closing_, so
                            // no later send starts another write.
                            if (error) {
                                self->mark_closed();
                                return;
                            }
                            self->write_next();
                        });
}

void PageConnection::close_for_policy() {
    close_with(websocket::close_code::policy_error);
}

void PageConnection::close_going_away() {
    close_with(websocket::close_code::going_away);
}

// The first close wins: a second call finds closing_ set and leaves the code as it was.
void PageConnection::close_with(websocket::close_code code) {
    bool start = false;
    std::shared_ptr<PageConnection> paused;  // let go outside the lock
    {
        std::lock_guard lock(mutex_);
        if (closing_ || !open_.load())
            return;
        closing_ = true;
        close_code_ = code;
        // What waits is dropped; a frame being written finishes first.
        drop_waiting_locked();
        paused = std::move(paused_self_);
        // If a write is under way, its handler reaches write_next, which then sends the close
        // frame. writing_ is raised only after the drop above, which reads it to decide whether to
        // spare the front frame.
        start = !writing_;
        writing_ = true;
    }
    // From here nothing more of the page's is delivered.
    open_.store(false);
    if (start)
        waker_->post([self = shared_from_this()] { self->write_next(); });
}

// The end of the connection, reached from a failed read, a failed write or a finished close. More
// than one of these can happen, so each step here must bear repeating.
void PageConnection::mark_closed() {
    open_.store(false);
    std::shared_ptr<PageConnection> paused;  // let go outside the lock
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
        drop_waiting_locked();
        paused = std::move(paused_self_);
        listened_.clear();
    }
    hub_->remove(this);
}

void PageConnection::drop_waiting_locked() {
    // Pops from the back. With four frames queued and the first being written, three go and the
    // first stays, for its write handler to subtract. With no write under way the queue is
    // emptied.
    while (queue_.size() > (writing_ ? 1u : 0u)) {
        queued_bytes_ -= queue_.back().bytes->size();
        if (queue_.back().reply)
            queued_reply_bytes_ -= queue_.back().bytes->size();
        queue_.pop_back();
    }
}

bool PageConnection::add_listened(const std::string& event) {
    std::lock_guard lock(mutex_);
    // False for a name already listened to, so a repeated listen can be told from a new one.
    return listened_.insert(event).second;
}

bool PageConnection::remove_listened(const std::string& event) {
    std::lock_guard lock(mutex_);
    // False when the name was not listened to, or was cleared by mark_closed.
    return listened_.erase(event) > 0;
}

bool PageConnection::listens_to(const std::string& event) const {
    std::lock_guard lock(mutex_);
    return listened_.find(event) != listened_.end();
}

}  // namespace corvane::shell
