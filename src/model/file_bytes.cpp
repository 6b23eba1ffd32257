#include "model/file_bytes.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace corvane::model {
namespace {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

std::error_code last_error() {
    return std::error_code(errno, std::system_category());
}

}  // namespace

common::Result<void, std::error_code> stream_file(
    const std::filesystem::path& path,
    const std::function<void(std::span<const unsigned char>)>& consume) {
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) {
        return common::unexpected(last_error());
    }
    std::vector<unsigned char> buffer(64 * 1024);
    for (;;) {
        const ssize_t count = ::read(file.get(), buffer.data(), buffer.size());
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return common::unexpected(last_error());  // a folder gives EISDIR here
        }
        if (count == 0) {
            return {};
        }
        consume(std::span<const unsigned char>(buffer.data(), static_cast<std::size_t>(count)));
    }
}

common::Result<std::string, std::error_code> read_file_bytes(const std::filesystem::path& path) {
    std::string bytes;
    auto read = stream_file(path, [&](std::span<const unsigned char> chunk) {
        bytes.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
    });
    if (!read) {
        return common::unexpected(read.error());
    }
    return bytes;
}

std::string error_text(const std::error_code& error) {
    return error.message();
}

}  // namespace corvane::model
