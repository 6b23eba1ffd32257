/*
 * Finds the first sequence parameter set in Annex B bytes and works out the cropped picture size
 * from it. The unit is first stripped of its header and escape bytes, then a bit reader walks its
 * fields strictly in stream order. Fields with no bearing on the size are read too, since their
 * lengths decide where the next one starts. A failed read is remembered, so the size is computed
 * only after a last check.
 */
#include "scrcpy/h264_sps.hpp"

#include <algorithm>
#include <array>
#include <vector>

namespace corvane::scrcpy {

namespace {

constexpr std::uint8_t nal_sps = 7;

// The first SPS unit in Annex B bytes, without its header byte and emulation-prevention bytes.
std::optional<std::vector<std::uint8_t>> sps_payload(std::span<const std::uint8_t> bytes) {
    std::vector<std::size_t> starts;  // the first byte after each start code
    for (std::size_t i = 0; i + 2 < bytes.size(); ++i) {
        if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1) {
            starts.push_back(i + 3);
            // With the loop's own step this resumes after the start code, so a unit's end, the
            // next start less 3, can't fall before its beginning.
            i += 2;
        }
    }
    for (std::size_t k = 0; k < starts.size(); ++k) {
        const std::size_t begin = starts[k];
        std::size_t end = k + 1 < starts.size() ? starts[k + 1] - 3 : bytes.size();
        // A four-byte start code's first zero, or zero padding, belongs to no unit.
        while (end > begin && bytes[end - 1] == 0)
            --end;
        // The low five bits are the unit's type, so 0x67 and 0x27 both pass. A unit trimmed to
        // nothing has no header byte to test.
        if (begin >= end || (bytes[begin] & 0x1f) != nal_sps)
            continue;
        std::vector<std::uint8_t> out;
        int zeros = 0;
        for (std::size_t i = begin + 1; i < end; ++i) {
            // A 3 after two zeros was put in to keep start codes out of the unit: 00 00 03 01
            // becomes 00 00 01.
            if (zeros >= 2 && bytes[i] == 3) {
                zeros = 0;
                continue;
            }
            zeros = bytes[i] == 0 ? zeros + 1 : 0;
            out.push_back(bytes[i]);
        }
        return out;
    }
    return std::nullopt;
}

// Takes bits from the most significant end of each byte. Once a read fails, ok() stays false, so
// callers may read on and check later.
class BitReader {
public:
    explicit BitReader(const std::vector<std::uint8_t>& data) : data_(data) {}

    bool ok() const { return ok_; }

    std::uint32_t bits(int count) {
        std::uint32_t value = 0;
        for (int i = 0; i < count; ++i) {
            const std::size_t index = bit_ >> 3;
            if (index >= data_.size()) {
                ok_ = false;
                return 0;
            }
            value = (value << 1) | ((data_[index] >> (7 - (bit_ & 7))) & 1u);
            ++bit_;
        }
        return value;
    }
    // Exp-Golomb: n zeros, a one, then n bits added to 2^n - 1. For 00101, n is 2 and the last
    // bits are 01, giving 3 + 1 = 4. The limit of 31 zeros keeps the result within 32 bits.
    std::uint32_t ue() {
        int leading = 0;
        while (ok_ && bits(1) == 0) {
            if (++leading > 31) {
                ok_ = false;
                return 0;
            }
        }
        if (!ok_)
            return 0;
        return static_cast<std::uint32_t>((std::uint64_t{1} << leading) - 1 + bits(leading));
    }
    // Maps the codes 1, 2, 3, 4 to 1, -1, 2, -2.
    std::int64_t se() {
        const std::uint32_t code = ue();
        return (code % 2 == 1) ? (static_cast<std::int64_t>(code) + 1) / 2
                               : -static_cast<std::int64_t>(code) / 2;
    }

private:
    const std::vector<std::uint8_t>& data_;
    std::size_t bit_ = 0;
    bool ok_ = true;
};

// The profiles whose SPS names its chroma format, bit depths and scaling lists.
constexpr std::array<std::uint32_t, 13> chroma_profiles{100, 110, 122, 244, 44,  83, 86,
                                                        118, 128, 138, 139, 134, 135};

}  // namespace

std::optional<PictureSize> h264_picture_size(std::span<const std::uint8_t> annex_b) {
    const auto payload = sps_payload(annex_b);
    if (!payload)
        return std::nullopt;
    BitReader in(*payload);
    const std::uint32_t profile = in.bits(8);
    in.bits(16);  // constraint flags and level
    in.ue();      // seq_parameter_set_id
    std::uint32_t chroma = 1;
    std::uint32_t separate_planes = 0;
    if (std::find(chroma_profiles.begin(), chroma_profiles.end(), profile) !=
        chroma_profiles.end()) {
        chroma = in.ue();
        if (chroma == 3)
            separate_planes = in.bits(1);
        in.ue();  // bit depths
        in.ue();
        in.bits(1);  // lossless bypass
        if (in.bits(1) != 0) {
            for (int list = 0; in.ok() && list < (chroma == 3 ? 12 : 8); ++list) {
                if (in.bits(1) == 0)
                    continue;
                // The values aren't kept, but their deltas must be consumed. Once next is 0, as
                // after a first delta of -8, the remaining entries take no bits.
                std::int64_t last = 8;
                std::int64_t next = 8;
                for (int j = 0; in.ok() && j < (list < 6 ? 16 : 64); ++j) {
                    if (next != 0)
                        next = ((last + in.se()) % 256 + 256) % 256;
                    last = next == 0 ? last : next;
                }
            }
        }
    }
    in.ue();  // log2_max_frame_num_minus4
    const std::uint32_t poc_type = in.ue();
    if (poc_type == 0) {
        in.ue();
    } else if (poc_type == 1) {
        in.bits(1);
        in.se();
        in.se();
        const std::uint32_t cycle = in.ue();
        for (std::uint32_t i = 0; in.ok() && i < cycle; ++i)
            in.se();
    }
    in.ue();     // max_num_ref_frames
    in.bits(1);  // gaps_in_frame_num_value_allowed_flag
    const std::uint64_t width_mbs = std::uint64_t{in.ue()} + 1;
    const std::uint64_t height_units = std::uint64_t{in.ue()} + 1;
    const std::uint32_t frame_mbs_only = in.bits(1);
    if (frame_mbs_only == 0)
        in.bits(1);
    in.bits(1);  // direct_8x8_inference_flag
    std::array<std::uint64_t, 4> crop{};
    if (in.bits(1) != 0) {
        for (auto& side : crop)
            side = in.ue();
    }
    if (!in.ok())
        return std::nullopt;
    const std::uint32_t array_type = separate_planes != 0 ? 0 : chroma;
    const std::uint64_t unit_x = (array_type == 1 || array_type == 2) ? 2 : 1;
    // Crop offsets count chroma rows, doubled for field coding. With 4:2:0 frames, 68 rows of
    // macroblocks give 1088 lines, and a bottom offset of 4 cuts 4 * 2 = 8, leaving 1080.
    const std::uint64_t unit_y = (array_type == 1 ? 2 : 1) * (2 - frame_mbs_only);
    const std::uint64_t full_width = width_mbs * 16;
    const std::uint64_t full_height = (2 - frame_mbs_only) * height_units * 16;
    const std::uint64_t cut_x = (crop[0] + crop[1]) * unit_x;
    const std::uint64_t cut_y = (crop[2] + crop[3]) * unit_y;
    // Comparing with the full size first keeps the subtractions from wrapping and rules out a zero
    // side.
    if (cut_x >= full_width || cut_y >= full_height || full_width - cut_x > 0xffff ||
        full_height - cut_y > 0xffff)
        return std::nullopt;
    return PictureSize{static_cast<std::uint32_t>(full_width - cut_x),
                       static_cast<std::uint32_t>(full_height - cut_y)};
}

}  // namespace corvane::scrcpy
