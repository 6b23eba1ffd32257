#pragma once
// Exact-count reads and whole writes over a byte stream. The helper's pipes, and memory buffers
// for tests and fuzzing, sit behind the same two small interfaces.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace corvane::ocr_helper {

enum class ReadStatus {
    complete,  // every requested byte arrived
    ended,     // the stream ended before the buffer was full
    failed,    // the read itself failed
};

class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Fills `buffer` completely, or says why it could not.
    virtual ReadStatus read_exact(std::span<std::uint8_t> buffer) = 0;
    // The system's text for the last failed read.
    virtual std::string failure_text() const { return "read failed"; }
};

class ByteSink {
public:
    virtual ~ByteSink() = default;
    // Writes all of `bytes`; false when the stream refused them.
    virtual bool write_all(std::string_view bytes) = 0;
};

// A file descriptor, read and written with read(2) and write(2) directly (no stdio buffer), so a
// written frame is on the pipe at once. Interrupted calls and short counts are repeated.
class FdSource final : public ByteSource {
public:
    explicit FdSource(int fd) : fd_(fd) {}
    ReadStatus read_exact(std::span<std::uint8_t> buffer) override;
    std::string failure_text() const override;

private:
    int fd_;
    int last_errno_ = 0;
};

// A read end that this object owns (and closes), read through an 8,192-byte buffer, so bytes that
// arrive together with the greeting stay available for the first frame.
class BufferedFdReader final : public ByteSource {
public:
    static constexpr std::size_t buffer_size = 8192;
    explicit BufferedFdReader(int fd);
    ~BufferedFdReader() override;
    BufferedFdReader(const BufferedFdReader&) = delete;
    BufferedFdReader& operator=(const BufferedFdReader&) = delete;

    ReadStatus read_exact(std::span<std::uint8_t> buffer) override;
    std::string failure_text() const override;

private:
    int fd_;
    int last_errno_ = 0;
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
};

class FdSink final : public ByteSink {
public:
    explicit FdSink(int fd) : fd_(fd) {}
    bool write_all(std::string_view bytes) override;

private:
    int fd_;
};

// Bytes held in memory; the stream ends where they end.
class MemorySource final : public ByteSource {
public:
    explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    ReadStatus read_exact(std::span<std::uint8_t> buffer) override;
    std::size_t remaining() const { return bytes_.size() - offset_; }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t offset_ = 0;
};

}  // namespace corvane::ocr_helper
