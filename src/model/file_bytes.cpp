/*
 * Reads regular files through POSIX calls and reports failures as std::error_code. stream_file
 * opens the path, checks the type and size of what it opened, then hands the bytes to a callback
 * in chunks of up to 64 KiB; read_file_bytes passes a callback that gathers them into one string.
 * System failures carry errno, while refusals decided here carry a ModelFileError through its own
 * category.
 */
#include "model/file_bytes.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include <fmt/format.h>

namespace corvane::model {
namespace {

// Closes the descriptor on every return path. Copying is deleted because two owners would close
// the same number twice.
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

// Must run straight after the failing call, since a later call may overwrite errno.
std::error_code last_error() {
    return std::error_code(errno, std::system_category());
}

class ModelFileCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "model file"; }
    std::string message(int value) const override {
        switch (static_cast<ModelFileError>(value)) {
            case ModelFileError::not_regular_file:
                return "not a regular file";
            case ModelFileError::too_large:
                return fmt::format("larger than {} MiB", max_model_file_size >> 20);
        }
        return "unreadable";
    }
};

}  // namespace

std::error_code make_error_code(ModelFileError error) {
    // Error codes compare their categories by address, so all of them must share this one
    // instance.
    static const ModelFileCategory category;
    return std::error_code(static_cast<int>(error), category);
}

common::Result<void, std::error_code> stream_file(
    const std::filesystem::path& path,
    const std::function<void(std::span<const unsigned char>)>& consume) {
    // Non-blocking, so opening a FIFO returns at once instead of waiting for a writer.
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.get() < 0) {
        return common::unexpected(last_error());
    }
    // The open descriptor is examined, not the path, so the checks hold for the very file read
    // below even if the path is replaced meanwhile.
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) {
        return common::unexpected(last_error());
    }
    if (S_ISDIR(status.st_mode)) {
        return common::unexpected(std::make_error_code(std::errc::is_a_directory));
    }
    if (!S_ISREG(status.st_mode)) {
        return common::unexpected(make_error_code(ModelFileError::not_regular_file));
    }
    if (static_cast<std::uintmax_t>(status.st_size) > max_model_file_size) {
        return common::unexpected(make_error_code(ModelFileError::too_large));
    }
    std::vector<unsigned char> buffer(64 * 1024);
    std::uintmax_t total = 0;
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
        total += static_cast<std::uintmax_t>(count);
        // A total of exactly the limit passes. The chunk that crosses it is not delivered, but
        // earlier ones already were, so after an error the consumer holds incomplete data.
        if (total > max_model_file_size) {  // the file grew while it was read
            return common::unexpected(make_error_code(ModelFileError::too_large));
        }
        // The next read overwrites the buffer, so a consumer must copy what it wants to keep.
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
