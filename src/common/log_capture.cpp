/*
 * Records log lines in memory through a private sink attached to the shared sink list for the
 * capture's lifetime. Queries work on a copy taken under the sink's lock, so other threads can
 * keep logging meanwhile.
 */
#include "common/log_capture.hpp"

#include <spdlog/sinks/base_sink.h>

namespace corvane::common {

class LogCapture::Sink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    std::vector<CapturedLine> snapshot() {
        // base_sink holds this same mutex while it calls sink_it_, so the copy never meets a
        // half-added line.
        std::lock_guard<std::mutex> held(this->mutex_);
        return lines_;
    }
    void reset() {
        std::lock_guard<std::mutex> held(this->mutex_);
        lines_.clear();
    }

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        const auto level = from_spdlog(msg.level);
        if (!level)
            return;
        // The name and payload are views that are valid only during this call, so they are copied
        // into owned strings.
        lines_.push_back(CapturedLine{*level,
                                      std::string(msg.logger_name.data(), msg.logger_name.size()),
                                      std::string(msg.payload.data(), msg.payload.size())});
    }
    void flush_() override {}

private:
    std::vector<CapturedLine> lines_;
};

// The old level is read before the body raises it. Overlapping captures must end in reverse order,
// since each restores the level it found.
LogCapture::LogCapture() : sink_(std::make_shared<Sink>()), previous_level_(log_level()) {
    set_log_level(LogLevel::trace);
    add_log_sink(sink_);
}

LogCapture::~LogCapture() {
    remove_log_sink(sink_);
    set_log_level(previous_level_);
}

std::vector<CapturedLine> LogCapture::lines() const {
    return sink_->snapshot();
}

std::vector<CapturedLine> LogCapture::lines_of(std::string_view target) const {
    std::vector<CapturedLine> out;
    for (auto& line : sink_->snapshot()) {
        if (line.target == target)
            out.push_back(std::move(line));
    }
    return out;
}

std::size_t LogCapture::count(LogLevel level, std::string_view target,
                              std::string_view text) const {
    std::size_t n = 0;
    for (const auto& line : sink_->snapshot()) {
        if (line.level == level && line.target == target &&
            line.message.find(text) != std::string::npos)
            ++n;
    }
    return n;
}

void LogCapture::clear() {
    sink_->reset();
}

}  // namespace corvane::common
