// The channels and the two pipe threads, in process over pipe2 pairs (no child process).

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <thread>

#include <gtest/gtest.h>

#include "ocr_helper/pipe_threads.hpp"

namespace corvane::ocr_helper {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// T sits in a nested type name and cannot be deduced, so callers have to name it.
template <class T>
bool is_closed(const typename Receiver<T>::Received& received) {
    return std::holds_alternative<ChannelClosed>(received);
}

TEST(Channel, FifoSendFailsOnlyAfterTheReceiverIsReleased) {
    auto [sender, receiver] = make_channel<int>();
    // send gives nullopt when the item was queued and the item itself when nobody can receive it
    // any more.
    EXPECT_EQ(sender.send(1), std::nullopt);
    EXPECT_EQ(sender.send(2), std::nullopt);
    EXPECT_EQ(std::get<int>(receiver.receive()), 1);
    receiver.release();            // discards 2
    EXPECT_EQ(sender.send(3), 3);  // handed back
}

TEST(Channel, QueuedItemsOutliveTheSenderThenClosed) {
    auto [sender, receiver] = make_channel<std::string>();
    sender.send("a");
    sender.send("b");
    sender.release();
    EXPECT_EQ(std::get<std::string>(receiver.receive()), "a");
    EXPECT_EQ(std::get<std::string>(receiver.receive()), "b");
    EXPECT_TRUE(is_closed<std::string>(receiver.receive()));
    EXPECT_TRUE(is_closed<std::string>(receiver.receive_until(Clock::now() + 1s)));
}

TEST(Channel, ReceiveWaitsForASenderOnAnotherThreadOrTimesOut) {
    auto [sender, receiver] = make_channel<int>();
    // With a live sender and nothing queued the wait ends as a time-out, which has to stay
    // distinct from a closed channel.
    EXPECT_TRUE(
        std::holds_alternative<ChannelTimedOut>(receiver.receive_until(Clock::now() + 10ms)));
    // The thread owns the only sender from here on. It is destroyed with the lambda when the
    // thread ends, so after the join the channel reports closed without an explicit release.
    std::thread later([s = std::move(sender)]() mutable {
        std::this_thread::sleep_for(20ms);
        s.send(7);
    });
    EXPECT_EQ(std::get<int>(receiver.receive()), 7);
    later.join();
    EXPECT_TRUE(is_closed<int>(receiver.receive()));
}

// A pipe whose two ends close themselves unless handed on.
struct Pipe {
    // -1 marks an end that was closed or handed on; the destructor skips it, so a descriptor taken
    // by a pipe thread is not closed twice.
    int read_end = -1;
    int write_end = -1;
    Pipe() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe2");
        read_end = fds[0];
        write_end = fds[1];
    }
    ~Pipe() {
        close_read();
        close_write();
    }
    int take_read() { return std::exchange(read_end, -1); }
    int take_write() { return std::exchange(write_end, -1); }
    void close_read() {
        if (read_end >= 0)
            ::close(std::exchange(read_end, -1));
    }
    void close_write() {
        if (write_end >= 0)
            ::close(std::exchange(write_end, -1));
    }
    // ASSERT_TRUE returns from put only, so a failed write is recorded but the calling test goes
    // on.
    void put(std::string_view bytes) { ASSERT_TRUE(FdSink(write_end).write_all(bytes)); }
};

// Starts the reader on the pipe's read end; the test writes the helper's side.
struct ReaderRun {
    Pipe pipe;
    Receiver<bool> ready;
    Receiver<ReplyItem> replies;
    std::thread thread;

    // The sending halves move into the thread and are released once it ends, which is how the
    // tests see the channels close. The reader also takes over the pipe's read end.
    ReaderRun() {
        auto [ready_tx, ready_rx] = make_channel<bool>();
        auto [reply_tx, reply_rx] = make_channel<ReplyItem>();
        ready = std::move(ready_rx);
        replies = std::move(reply_rx);
        thread =
            std::thread(ocr_helper_reader, std::make_unique<BufferedFdReader>(pipe.take_read()),
                        std::move(ready_tx), std::move(reply_tx));
    }
    ~ReaderRun() {
        // Closing the write end first gives a blocked reader its end of input; joining before that
        // could wait forever. Some tests have joined already, hence the joinable check.
        pipe.close_write();
        if (thread.joinable())
            thread.join();
    }
    std::optional<bool> greeting() {
        // The limit turns a reader that sends nothing into a failed expectation instead of a
        // hanging test.
        auto got = ready.receive_until(Clock::now() + 10s);
        if (auto* value = std::get_if<bool>(&got))
            return *value;
        return std::nullopt;
    }
    ReplyItem next() {
        auto got = replies.receive_until(Clock::now() + 10s);
        if (auto* item = std::get_if<ReplyItem>(&got))
            return std::move(*item);
        return ReaderError{"(no item)"};
    }
};

std::string frame_text(const ReplyItem& item) {
    if (auto* frame = std::get_if<OcrHelperFrame>(&item))
        return std::to_string(frame->kind) + ":" + frame->payload;
    return "error:" + std::get<ReaderError>(item).text;
}

TEST(OcrHelperReader, GreetingInPiecesAndAFrameInTheSameWrite) {
    {
        ReaderRun run;
        // The pause lets the reader take "QZO" by itself, so it has to go on reading until the 8
        // bytes are complete.
        run.pipe.put("QZO");
        std::this_thread::sleep_for(20ms);
        run.pipe.put("CR01\n");
        EXPECT_EQ(run.greeting(), true);
    }
    {
        ReaderRun run;
        // Both arrive in one write, so bytes the buffered reader took in beyond the greeting must
        // still be there for the first frame.
        run.pipe.put(std::string(greeting) + encode_reply_frame(FrameKind::text, "hello"));
        EXPECT_EQ(run.greeting(), true);
        EXPECT_EQ(frame_text(run.next()), "0:hello");
    }
}

TEST(OcrHelperReader, BadOrShortGreetingGivesFalseAndReadsNothingMore) {
    {
        ReaderRun run;
        run.pipe.put("QZOCR02\nrest");
        EXPECT_EQ(run.greeting(), false);
        // The write end is still open here, so the join returns only because the reader stopped on
        // its own.
        run.thread.join();
        EXPECT_TRUE(std::holds_alternative<ChannelClosed>(run.replies.receive()));
    }
    {
        ReaderRun run;
        run.pipe.put("QZOCR");
        run.pipe.close_write();
        EXPECT_EQ(run.greeting(), false);
    }
}

TEST(OcrHelperReader, FramesThenTheErrorThatEndsThemAsTheLastItem) {
    // The explicit length keeps the zero byte, which a plain literal would end at. The declared
    // size is one over the limit.
    std::string too_large("QZ\0", 3);
    put_u32_le(too_large, max_payload_length + 1);
    struct Case {
        const char* name;
        std::string tail;
        std::string error;
    };
    const Case cases[] = {
        {"end of input", "", "failed to fill whole buffer"},
        {"end inside a header", "QZ\0\5", "failed to fill whole buffer"},
        {"end inside a payload", std::string("QZ\0\5\0\0\0ab", 9), "failed to fill whole buffer"},
        {"wrong tag", std::string("XY\0\0\0\0\0", 7), "OCR helper wrote an unexpected frame"},
        {"too large", too_large + "payload", "OCR helper frame is too large"},
    };
    for (const auto& c : cases) {
        ReaderRun run;
        run.pipe.put(std::string(greeting) + encode_reply_frame(FrameKind::text, "one") +
                     encode_reply_frame(static_cast<FrameKind>(5), "two") + c.tail);
        run.pipe.close_write();
        EXPECT_EQ(run.greeting(), true) << c.name;
        EXPECT_EQ(frame_text(run.next()), "0:one") << c.name;
        EXPECT_EQ(frame_text(run.next()), "5:two") << c.name;
        EXPECT_EQ(frame_text(run.next()), "error:" + c.error) << c.name;
        EXPECT_TRUE(std::holds_alternative<ChannelClosed>(run.replies.receive())) << c.name;
    }
}

TEST(OcrHelperReader, EndsAtItsNextItemOnceTheClientLetGo) {
    ReaderRun run;
    run.pipe.put(greeting);
    EXPECT_EQ(run.greeting(), true);
    run.replies.release();
    // The reader notices the released channel only when a send fails, so it needs one more frame
    // to end; the write end stays open.
    run.pipe.put(encode_reply_frame(FrameKind::text, "dropped"));
    run.thread.join();  // ends without the pipe being closed
}

// The writer's far side: everything until end of input.
std::string drain(int fd) {
    std::string out;
    char buffer[4096];
    for (;;) {
        // End of input comes only when each copy of the write end is closed, so a writer that kept
        // its end open would block this loop.
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0)
            return out;
        out.append(buffer, static_cast<std::size_t>(got));
    }
}

TEST(OcrHelperWriter, WritesQueuedBuffersInOrderThenClosesItsEnd) {
    Pipe pipe;
    auto [sender, receiver] = make_channel<std::string>();
    const std::string big(200'000, 'b');  // larger than the pipe's buffer: short writes
    sender.send("first,");
    // An empty buffer adds nothing to the output and must not be taken for the end.
    sender.send("");
    sender.send(big);
    sender.send(",last");
    sender.release();
    std::thread writer(ocr_helper_writer, std::move(receiver), pipe.take_write());
    EXPECT_EQ(drain(pipe.read_end), "first," + big + ",last");  // ends: the writer closed its end
    writer.join();
}

TEST(OcrHelperWriter, FailedWriteEndsTheWriterAndLaterSendsComeBack) {
    ::signal(SIGPIPE, SIG_IGN);
    Pipe pipe;
    pipe.close_read();
    auto [sender, receiver] = make_channel<std::string>();
    sender.send("request");
    std::thread writer(ocr_helper_writer, std::move(receiver), pipe.take_write());
    // Joining first makes sure the receiver is gone; before that the channel could still accept
    // the second item.
    writer.join();
    EXPECT_EQ(sender.send("another"), "another");
}

}  // namespace
}  // namespace corvane::ocr_helper
