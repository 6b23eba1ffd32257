#pragma once
// Exact-count reads and whole writes over a byte stream. The helper's pipes, and memory buffers
// for tests and fuzzing, sit behind the same two small interfaces.

#include <cstddef>
#include <cstdint>
#include <span>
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

private:
    int fd_;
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
