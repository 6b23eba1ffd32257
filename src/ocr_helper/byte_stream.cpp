#include "ocr_helper/byte_stream.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace corvane::ocr_helper {

ReadStatus FdSource::read_exact(std::span<std::uint8_t> buffer) {
    std::size_t done = 0;
    while (done < buffer.size()) {
        const ssize_t got = ::read(fd_, buffer.data() + done, buffer.size() - done);
        if (got > 0) {
            done += static_cast<std::size_t>(got);
        } else if (got == 0) {
            return ReadStatus::ended;
        } else if (errno != EINTR) {
            return ReadStatus::failed;
        }
    }
    return ReadStatus::complete;
}

bool FdSink::write_all(std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (put > 0) {
            done += static_cast<std::size_t>(put);
        } else if (put < 0 && errno != EINTR) {
            return false;
        }
    }
    return true;
}

ReadStatus MemorySource::read_exact(std::span<std::uint8_t> buffer) {
    if (remaining() < buffer.size()) {
        offset_ = bytes_.size();
        return ReadStatus::ended;
    }
    if (!buffer.empty()) std::memcpy(buffer.data(), bytes_.data() + offset_, buffer.size());
    offset_ += buffer.size();
    return ReadStatus::complete;
}

}  // namespace corvane::ocr_helper
