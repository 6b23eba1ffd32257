#include "ocr_helper/pipe_threads.hpp"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <thread>

namespace corvane::ocr_helper {

void ocr_helper_reader(std::unique_ptr<BufferedFdReader> reader, Sender<bool> ready,
                       Sender<ReplyItem> replies) {
    std::array<std::uint8_t, greeting.size()> bytes{};
    const bool greeted = reader->read_exact(bytes) == ReadStatus::complete &&
                         std::equal(bytes.begin(), bytes.end(), greeting.begin());
    (void)ready.send(greeted);  // nobody waiting any more is fine
    while (greeted) {
        auto frame = read_ocr_frame(*reader);
        const bool failed = !frame;
        ReplyItem item =
            failed ? ReplyItem(ReaderError{frame.error()}) : ReplyItem(std::move(frame).value());
        if (replies.send(std::move(item)))
            break;  // the client let go
        if (failed)
            break;
    }
    reader.reset();  // closes the read end
    ready.release();
    replies.release();
}

void ocr_helper_writer(Receiver<std::string> requests, int fd) {
    FdSink sink(fd);
    for (;;) {
        auto next = requests.receive();
        auto* buffer = std::get_if<std::string>(&next);
        if (buffer == nullptr)
            break;
        if (!sink.write_all(*buffer))
            break;
    }
    requests.release();
    ::close(fd);
}

void start_ocr_helper_reader(std::unique_ptr<BufferedFdReader> reader, Sender<bool> ready,
                             Sender<ReplyItem> replies) {
    std::thread(ocr_helper_reader, std::move(reader), std::move(ready), std::move(replies))
        .detach();
}

void start_ocr_helper_writer(Receiver<std::string> requests, int fd) {
    std::thread([requests = std::move(requests), fd]() mutable {
        // A write to a helper that died raises SIGPIPE on the writing thread. Blocked here, it
        // leaves the write failing with EPIPE whatever the program's disposition is; the pending
        // signal belongs to this thread alone and is discarded when the thread ends.
        sigset_t sigpipe;
        ::sigemptyset(&sigpipe);
        ::sigaddset(&sigpipe, SIGPIPE);
        ::pthread_sigmask(SIG_BLOCK, &sigpipe, nullptr);
        ocr_helper_writer(std::move(requests), fd);
    }).detach();
}

}  // namespace corvane::ocr_helper
