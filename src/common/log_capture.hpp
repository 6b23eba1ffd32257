#pragma once
// A log sink that keeps what it receives, for tests that check a line's level, target and text.
// While a LogCapture lives, every target logs at TRACE so nothing is filtered before it.

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/log.hpp"

namespace corvane::common {

struct CapturedLine {
    LogLevel level;
    std::string target;
    std::string message;
};

class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<CapturedLine> lines() const;
    // Lines of one target, in the order they were logged.
    std::vector<CapturedLine> lines_of(std::string_view target) const;
    // How many lines of `target` at `level` contain `text`.
    std::size_t count(LogLevel level, std::string_view target, std::string_view text) const;
    bool contains(LogLevel level, std::string_view target, std::string_view text) const {
        return count(level, target, text) > 0;
    }
    void clear();

private:
    class Sink;
    std::shared_ptr<Sink> sink_;
    LogLevel previous_level_;
};

}  // namespace corvane::common
