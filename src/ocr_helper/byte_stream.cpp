/*
 * Moves exact byte counts over file descriptors and memory, hiding short counts and interrupted
 * calls from the caller. Both descriptor readers go through read_some, which leaves the errno of a
 * real failure in the reader for failure_text. When a read ends early or fails, the bytes fetched
 * so far are already consumed, so the call can't simply be repeated.
 */
#include "ocr_helper/byte_stream.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace corvane::ocr_helper {

namespace {

// One read(2), repeated while interrupted: bytes read, 0 at the end, -1 on failure.
ssize_t read_some(int fd, std::uint8_t* into, std::size_t size, int& failure) {
    // Callers never ask for zero bytes, so a result of 0 can only mean the end of the stream.
    for (;;) {
        const ssize_t got = ::read(fd, into, size);
        if (got >= 0)
            return got;
        if (errno != EINTR) {
            failure = errno;
            return -1;
        }
    }
}

}  // namespace

ReadStatus FdSource::read_exact(std::span<std::uint8_t> buffer) {
    std::size_t done = 0;
    while (done < buffer.size()) {
        const ssize_t got = read_some(fd_, buffer.data() + done, buffer.size() - done, last_errno_);
        if (got == 0)
            return ReadStatus::ended;
        if (got < 0)
            return ReadStatus::failed;
        done += static_cast<std::size_t>(got);
    }
    return ReadStatus::complete;
}

std::string FdSource::failure_text() const {
    return std::strerror(last_errno_);
}

BufferedFdReader::BufferedFdReader(int fd)
    : fd_(fd), buffer_(std::make_unique<std::uint8_t[]>(buffer_size)) {}

BufferedFdReader::~BufferedFdReader() {
    if (fd_ >= 0)
        ::close(fd_);
}

// Buffered bytes are used up first, then the remainder decides the route. With 100 bytes buffered
// and 10,000 requested, 9,900 remain and are read directly; if that read brings 4,096, the last
// 5,804 fall below 8,192 and go through the buffer.
ReadStatus BufferedFdReader::read_exact(std::span<std::uint8_t> buffer) {
    std::size_t done = 0;
    while (done < buffer.size()) {
        // Equal positions mean the buffer is empty; refilling at any other time would overwrite
        // unread bytes.
        if (begin_ == end_) {
            const std::size_t wanted = buffer.size() - done;
            if (wanted >= buffer_size) {
                // A large payload goes straight into its own buffer.
                const ssize_t got = read_some(fd_, buffer.data() + done, wanted, last_errno_);
                if (got == 0)
                    return ReadStatus::ended;
                if (got < 0)
                    return ReadStatus::failed;
                done += static_cast<std::size_t>(got);
                continue;
            }
            const ssize_t got = read_some(fd_, buffer_.get(), buffer_size, last_errno_);
            if (got == 0)
                return ReadStatus::ended;
            if (got < 0)
                return ReadStatus::failed;
            begin_ = 0;
            end_ = static_cast<std::size_t>(got);
        }
        // Takes no more than is buffered or still needed; what is left over serves the next call.
        const std::size_t take = std::min(end_ - begin_, buffer.size() - done);
        std::memcpy(buffer.data() + done, buffer_.get() + begin_, take);
        begin_ += take;
        done += take;
    }
    return ReadStatus::complete;
}

std::string BufferedFdReader::failure_text() const {
    return std::strerror(last_errno_);
}

bool FdSink::write_all(std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (put > 0) {
            done += static_cast<std::size_t>(put);
        } else if (put == 0 || errno != EINTR) {
            return false;  // a write that accepts nothing counts as failed
        }
    }
    return true;
}

ReadStatus MemorySource::read_exact(std::span<std::uint8_t> buffer) {
    // A request larger than the remainder copies nothing but still moves to the end, so later
    // non-empty reads end too.
    if (remaining() < buffer.size()) {
        offset_ = bytes_.size();
        return ReadStatus::ended;
    }
    if (!buffer.empty())
        std::memcpy(buffer.data(), bytes_.data() + offset_, buffer.size());
    offset_ += buffer.size();
    return ReadStatus::complete;
}

}  // namespace corvane::ocr_helper
