/*
 * Pins the byte format spoken between client and helper and the streams that carry it. A request
 * is a 6-byte header (mode, page mode, little-endian length) and a payload; a reply frame has a
 * 7-byte header (tag QZ, kind, length) and a payload. The readers work on a byte source, so most
 * cases run over memory and check how much was consumed, while the last tests use real pipes.
 * Lengths are checked before payload bytes are read, and payloads are taken in steps, so a
 * declared size alone does not cause a large read.
 */
#include "ocr_helper/wire_protocol.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace corvane::ocr_helper {
namespace {

// The view carries its length, so zero bytes inside a header or payload survive the copy.
std::vector<std::uint8_t> bytes_of(std::string_view text) {
    return {text.begin(), text.end()};
}

// mode is a plain char so that bytes outside RequestMode can be built too.
std::string header(char mode, std::uint8_t psm, std::uint32_t length) {
    std::string out{mode, static_cast<char>(psm)};
    put_u32_le(out, length);
    return out;
}

TEST(RequestHeader, ModesAndLengthLimit) {
    struct Case {
        std::string bytes;
        std::optional<BadRequestHeader> error;
    };
    // max_payload_length itself is allowed and one more is not. Modes are matched exactly, so 'T'
    // is as unknown as 'z'.
    const Case cases[] = {
        {header('t', 7, 1000), std::nullopt},
        {header('x', 11, 0), std::nullopt},
        {header('t', 255, max_payload_length), std::nullopt},
        {header('t', 7, max_payload_length + 1), BadRequestHeader::too_large},
        {header('x', 7, 0xFFFFFFFFu), BadRequestHeader::too_large},
        {header('z', 7, 10), BadRequestHeader::unknown_mode},
        {header('T', 7, 10), BadRequestHeader::unknown_mode},
        {header('\0', 7, 10), BadRequestHeader::unknown_mode},
    };
    for (const auto& c : cases) {
        auto raw = bytes_of(c.bytes);
        auto parsed = parse_request_header(std::span<const std::uint8_t, 6>(raw.data(), 6));
        if (c.error) {
            ASSERT_TRUE(std::holds_alternative<BadRequestHeader>(parsed));
            EXPECT_EQ(std::get<BadRequestHeader>(parsed), *c.error);
        } else {
            ASSERT_TRUE(std::holds_alternative<RequestHeader>(parsed));
            const auto& h = std::get<RequestHeader>(parsed);
            EXPECT_EQ(static_cast<char>(h.mode), c.bytes[0]);
            EXPECT_EQ(h.page_seg_mode, static_cast<std::uint8_t>(c.bytes[1]));
            EXPECT_EQ(h.payload_length,
                      get_u32_le(std::span<const std::uint8_t, 4>(raw.data() + 2, 4)));
        }
    }
}

TEST(Encoding, ExactBytesOfRequestsFramesAndGreeting) {
    const std::string request = encode_request(RequestMode::tsv, 7, std::string(1000, 'p'));
    // 1000 is 0x3E8, so the length bytes are E8 03 00 00, lowest first; 6 header bytes and 1000 of
    // payload make 1006.
    EXPECT_EQ(request.substr(0, 6), std::string("\x74\x07\xE8\x03\x00\x00", 6));
    EXPECT_EQ(request.size(), 1006u);

    const std::string frame = encode_reply_frame(FrameKind::error, image_not_decoded_text);
    // 0x1A is 26, the length of the text that follows the 7-byte header.
    EXPECT_EQ(frame, std::string("QZ\x01\x1A\x00\x00\x00", 7) + "Image could not be decoded");
    EXPECT_EQ(encode_reply_frame(FrameKind::text, ""), std::string("QZ\0\0\0\0\0", 7));
    EXPECT_EQ(greeting, std::string_view("\x51\x5A\x4F\x43\x52\x30\x31\x0A", 8));

    std::string big;
    put_u32_le(big, 0x01020304u);
    EXPECT_EQ(big, std::string("\x04\x03\x02\x01", 4));
}

TEST(ReadRequest, WholeRequestsThenTheEnd) {
    // The cut at 8 bytes leaves the third request its 6-byte header and 2 of 3 payload bytes.
    const std::string stream = encode_request(RequestMode::tsv, 7, "abc") +
                               encode_request(RequestMode::plain_text, 11, "") +
                               encode_request(RequestMode::tsv, 6, "xyz").substr(0, 8);
    auto raw = bytes_of(stream);
    MemorySource source(raw);

    auto first = read_request(source);
    ASSERT_TRUE(std::holds_alternative<Request>(first));
    EXPECT_EQ(std::get<Request>(first).header.page_seg_mode, 7);
    EXPECT_EQ(std::get<Request>(first).payload, bytes_of("abc"));
    // The source keeps its position, so each call starts where the one before stopped; an empty
    // payload must not shift it.
    auto second = read_request(source);
    ASSERT_TRUE(std::holds_alternative<Request>(second));
    EXPECT_EQ(std::get<Request>(second).header.mode, RequestMode::plain_text);
    EXPECT_TRUE(std::get<Request>(second).payload.empty());
    // The third request stops inside its payload.
    auto third = read_request(source);
    ASSERT_TRUE(std::holds_alternative<RequestReadEnd>(third));
    EXPECT_EQ(std::get<RequestReadEnd>(third), RequestReadEnd::input_ended);
}

TEST(ReadRequest, EndsInsideTheHeaderOrOnABadHeaderWithoutReadingThePayload) {
    auto partial = bytes_of(header('t', 7, 3).substr(0, 5));
    MemorySource short_source(partial);
    // 5 of the 6 header bytes are there; this counts as the input ending, not as a bad header.
    EXPECT_EQ(std::get<RequestReadEnd>(read_request(short_source)), RequestReadEnd::input_ended);

    for (const std::string& bad : {header('z', 7, 4), header('t', 7, max_payload_length + 1)}) {
        auto raw = bytes_of(bad + "data");
        MemorySource source(raw);
        EXPECT_EQ(std::get<RequestReadEnd>(read_request(source)), RequestReadEnd::bad_header);
        // The 4 bytes of "data" are untouched: a header is judged before anything of its payload
        // is read.
        EXPECT_EQ(source.remaining(), 4u);
    }
}

TEST(ReadOcrFrame, FramesAndTheReaderErrors) {
    std::string too_large("QZ\0", 3);
    put_u32_le(too_large, max_payload_length + 1);
    struct Case {
        const char* name;
        std::string bytes;
        std::optional<OcrHelperFrame> frame;
        std::string error;
        std::size_t left_over;
    };
    // left_over pins how far the reader went. A wrong tag is reported after the 7-byte header was
    // taken, leaving the "x"; a payload cut short is used up, leaving nothing.
    const Case cases[] = {
        {"text", encode_reply_frame(FrameKind::text, "abc") + "next", OcrHelperFrame{0, "abc"}, "",
         4},
        {"kind 5 passed on", std::string("QZ\5\0\0\0\0", 7), OcrHelperFrame{5, ""}, "", 0},
        {"wrong tag", std::string("QY\0\1\0\0\0x", 8), std::nullopt,
         "OCR helper wrote an unexpected frame", 1},
        {"too large: nothing of the payload read", too_large + "data", std::nullopt,
         "OCR helper frame is too large", 4},
        {"end in the header", "QZ\0", std::nullopt, "failed to fill whole buffer", 0},
        {"end in the payload", std::string("QZ\0\4\0\0\0ab", 9), std::nullopt,
         "failed to fill whole buffer", 0},
    };
    for (const auto& c : cases) {
        auto raw = bytes_of(c.bytes);
        MemorySource source(raw);
        auto frame = read_ocr_frame(source);
        if (c.frame) {
            ASSERT_TRUE(frame) << c.name << ": " << frame.error();
            EXPECT_EQ(*frame, *c.frame) << c.name;
        } else {
            ASSERT_FALSE(frame) << c.name;
            EXPECT_EQ(frame.error(), c.error) << c.name;
        }
        EXPECT_EQ(source.remaining(), c.left_over) << c.name;
    }
}

// A memory source that notes, for every read, how many bytes it had delivered before it and how
// many the reader asked for: a reader must not ask for (and so allocate) more than has arrived.
class ReadNotingSource final : public ByteSource {
public:
    explicit ReadNotingSource(std::span<const std::uint8_t> bytes) : inner_(bytes) {}
    // The entry is noted before reading, so a request for too much shows up even when the read
    // fails. delivered grows only on a complete read, so bytes of a failed one are not counted.
    ReadStatus read_exact(std::span<std::uint8_t> buffer) override {
        reads.emplace_back(delivered, buffer.size());
        const ReadStatus status = inner_.read_exact(buffer);
        if (status == ReadStatus::complete)
            delivered += buffer.size();
        return status;
    }
    std::size_t delivered = 0;
    std::vector<std::pair<std::size_t, std::size_t>> reads;  // (delivered before, asked for)

private:
    MemorySource inner_;
};

TEST(PayloadReaders, AskForNoMoreThanHasArrivedPlusOneStep) {
    std::string frame_header("QZ\0", 3);
    put_u32_le(frame_header, max_payload_length);
    const std::string request_header = header('t', 7, max_payload_length);
    // A little over three steps, so the payload cannot arrive in one read within the bound.
    const std::string some(3 * payload_read_step + 5, 'p');
    struct Case {
        const char* name;
        bool request;  // the helper's request reader, else the client's frame reader
        std::string bytes;
        std::optional<std::string> payload;  // read whole, or the stream ended
    };
    const Case cases[] = {
        {"frame declaring 64 MiB, nothing after", false, frame_header, std::nullopt},
        {"frame declaring 64 MiB, some bytes after", false, frame_header + some, std::nullopt},
        {"request declaring 64 MiB, nothing after", true, request_header, std::nullopt},
        {"request declaring 64 MiB, some bytes after", true, request_header + some, std::nullopt},
        {"frame over several steps", false, encode_reply_frame(FrameKind::text, some), some},
        {"request over several steps", true, encode_request(RequestMode::tsv, 7, some), some},
    };
    for (const auto& c : cases) {
        auto raw = bytes_of(c.bytes);
        ReadNotingSource source(raw);
        std::optional<std::string> payload;
        if (c.request) {
            auto read = read_request(source);
            if (auto* request = std::get_if<Request>(&read))
                payload = std::string(request->payload.begin(), request->payload.end());
            else
                EXPECT_EQ(std::get<RequestReadEnd>(read), RequestReadEnd::input_ended) << c.name;
        } else {
            auto read = read_ocr_frame(source);
            if (read)
                payload = read->payload;
            else
                EXPECT_EQ(read.error(), "failed to fill whole buffer") << c.name;
        }
        EXPECT_EQ(payload, c.payload) << c.name;
        const std::size_t header_size = c.request ? request_header_size : reply_header_size;
        for (const auto& [before, asked] : source.reads) {
            // Header bytes do not count towards the allowance; the comparison also keeps the
            // subtraction from going below zero while the header is read.
            const std::size_t payload_before = before > header_size ? before - header_size : 0;
            // The bound is one step or the payload received so far, whichever is larger. At the
            // start that is one step; after two steps have come in, a read may ask for two, so a
            // buffer can grow by doubling without being sized from the declared 64 MiB.
            EXPECT_LE(asked, std::max(payload_read_step, payload_before)) << c.name;
        }
    }
}

TEST(CrlfLineEnds, ACarriageReturnBeforeEveryLineFeedAndNothingElse) {
    // Existing carriage returns are not looked at: "already\r\n" gains a second one. Bytes of a
    // multi-byte character pass through unchanged.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"no line end", "no line end"},
        {"a\nb\n", "a\r\nb\r\n"},
        {"\n\n", "\r\n\r\n"},
        {"already\r\n", "already\r\r\n"},
        {"lone\rcr", "lone\rcr"},
        {"t\u00e9xt\n", "t\u00e9xt\r\n"},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(crlf_line_ends(input), expected) << input;
}

// Reads and writes over real pipes repeat after short counts and after EINTR.
extern "C" void ignore_signal(int) {}

TEST(FdStreams, ShortCountsAndInterruptedCallsAreRepeated) {
    struct sigaction action {};
    action.sa_handler = ignore_signal;  // no SA_RESTART: a blocked read returns EINTR
    struct sigaction previous {};
    // The old action is kept and put back at the end, because signal handlers belong to the whole
    // process.
    ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);

    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // Four chunks of 25,000 fill it exactly. The pauses between them let the reader run into short
    // counts and ask for the rest.
    std::vector<std::uint8_t> buffer(100'000);
    std::atomic<bool> reading{false};
    ReadStatus status = ReadStatus::failed;
    std::thread reader([&] {
        FdSource source(fds[0]);
        reading = true;
        status = source.read_exact(buffer);
    });
    // The flag is set just before the read, so the sleep after it gives the thread time to block;
    // a signal sent earlier would not interrupt the call.
    while (!reading)
        std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ::pthread_kill(reader.native_handle(), SIGUSR1);  // interrupts the blocked read
    std::this_thread::sleep_for(std::chrono::milliseconds(20));

    FdSink sink(fds[1]);
    const std::string chunk(25'000, 'q');
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(sink.write_all(chunk));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    reader.join();
    EXPECT_EQ(status, ReadStatus::complete);
    EXPECT_EQ(buffer.back(), 'q');

    ::close(fds[1]);
    std::uint8_t one = 0;
    // Everything written was consumed and the write end is closed, so this must be an end, not a
    // failure.
    EXPECT_EQ(FdSource(fds[0]).read_exact({&one, 1}), ReadStatus::ended);
    ::close(fds[0]);
    ::sigaction(SIGUSR1, &previous, nullptr);
}

TEST(FdStreams, WriteToAPipeWithoutReaderFails) {
    ::signal(SIGPIPE, SIG_IGN);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);
    // With SIGPIPE ignored the write returns an error for the missing reader; with the default
    // action the signal would end the test program.
    EXPECT_FALSE(FdSink(fds[1]).write_all("QZ"));
    ::close(fds[1]);
}

}  // namespace
}  // namespace corvane::ocr_helper
