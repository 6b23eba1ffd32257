#pragma once
// The result of one OCR of the battle HUD's wave line.

#include <cstdint>
#include <optional>
#include <string>

namespace corvane::wave_tracker {

struct WaveReading {
    enum class Kind {
        read,           // text was obtained and parsed
        ocr_failed,     // no text could be obtained
        not_attempted,  // no OCR ran for this frame
    };
    Kind kind = Kind::not_attempted;
    std::optional<std::int64_t> wave;  // read only
    std::optional<std::int64_t> tier;  // read only
    std::string message;               // ocr_failed only

    static WaveReading read(std::optional<std::int64_t> wave, std::optional<std::int64_t> tier) {
        return {Kind::read, wave, tier, {}};
    }
    static WaveReading ocr_failed(std::string message) {
        return {Kind::ocr_failed, std::nullopt, std::nullopt, std::move(message)};
    }
    static WaveReading not_attempted() { return {}; }

    friend bool operator==(const WaveReading&, const WaveReading&) = default;
};

}  // namespace corvane::wave_tracker
